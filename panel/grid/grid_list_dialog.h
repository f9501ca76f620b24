// GridListDlg: what the list dialogs with one grid and the buttons "&New" (6), "&Delete" (585),
// "&Edit" (584) and "Close" (2) share: the record lists of the data files and the route and
// address translation lists. The grid takes the place of the placeholder 7 when the window
// opens; a double click on a row is the Edit command; the three buttons run the virtual handlers.
//
// GUI thread only.
#pragma once

#include "panel/grid/grid_view.h"
#include "panel/shell/sim_dialog.h"

class wxWindow;

namespace brask {

class GridListDlg : public CSimModalDlg {
public:
  // The dialog owns grid (a grid whose window is not made yet) until the grid's window exists;
  // the three buttons are bound to OnNew, OnEdit and OnDelete.
  GridListDlg(const SharedString& templateName, wxWindow* parent, GridView* grid);
  // A grid that never got its window is deleted here; otherwise the window deletes it.
  ~GridListDlg() override;

  // Centres the dialog on its parent, puts the grid in place of control 7 (its set-up shows
  // what it holds), makes a double click the Edit command, sets the buttons, then the base.
  bool OnInitDialog() override;

  // Sets the enabled state of the three buttons.
  virtual void UpdateButtons() = 0;

  // Button 6.
  virtual void OnNew() = 0;
  // Button 584 and the double click on a row.
  virtual void OnEdit() = 0;
  // Button 585.
  virtual void OnDelete() = 0;

protected:
  // Enables the three buttons.
  void EnableButtons(bool newEnabled, bool deleteEnabled, bool editEnabled);
  // Gives the keyboard focus to the grid's cells.
  void FocusGrid();

private:
  GridView* gridView_;
};

} // namespace brask
