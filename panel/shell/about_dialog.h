// The About box: the program's title and version, the maker's name and address, and two links,
// the maker's web site (403, its text is the address) and the support address (402, opened as
// "mailto:" and the address). Its caption is "Brask Admin (" + the operating system's name and
// release + ")". GUI thread only.
#pragma once

#include "panel/shell/hyper_link.h"
#include "panel/shell/sim_dialog.h"

class wxWindow;

namespace brask {

// NOLINTBEGIN(readability-identifier-naming): the dialog class keeps its established name.
class Cwm_AboutDlg : public CSimModalDlg {
public:
  using CSimModalDlg::CSimModalDlg;

  // Centres the box, gives link 402 "mailto:" and the support address, then the base start
  // (caption, exchange: the links are attached).
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;

  CHyperLink webSiteLink;
  CHyperLink supportLink;

  wxDECLARE_CLASS(Cwm_AboutDlg);
};

// NOLINTEND(readability-identifier-naming)

// Runs the About box over parent: 1 (OK), 2 (closed), or -1 after "Unable to create dialog box:
// ABOUT".
int RunAboutDialog(wxWindow* parent);

} // namespace brask
