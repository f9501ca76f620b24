// Dialogs made from the template registry, and the harness's driver on one: the caption in the
// prefix's language, the size from dialog units, OK and Cancel as the toolkit's ids, names the
// registry does not hold, typing, clicking and sent events.
#include "panel/resources/resource_registry.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <unistd.h>

#include <vector>

#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/panel_gui_test.h"
#include "tests/panel/harness/x11_windows.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// Registers one dialog template, then checks how it becomes a window and how the harness operates
// the result. The fixture's SetUp adds the template before each test, and CreateDialogFromTemplate
// takes the caption from the name's language prefix and the controls from BuildEditAddress. The
// first test makes a dialog for each name without showing it. The second shows a single dialog,
// drives it with simulated input and then with sent events, and reads the effect back from the
// controls and the bound handlers.
constexpr MessageRow kCaption = {{"Edit IP address", "IP-Adresse bearbeiten",
                                  "Modifier l'adresse IP", "Modifica indirizzo IP",
                                  "Editar direcci\xF3n IP"}};
constexpr int32_t kAddressField = 1000;
constexpr int32_t kChoiceList = 1001;
constexpr int32_t kWidthUnits = 180;
constexpr int32_t kHeightUnits = 90;

// A layout as the dialogs of the shell write theirs: controls by id, OK (1) and Cancel (2).
void BuildEditAddress(wxDialog& dialog, uint32_t /*language*/) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the dialog
  column->Add(new wxTextCtrl(&dialog, kAddressField, ""), 0, wxEXPAND | wxALL, 6);
  auto* list = new wxListBox(&dialog, kChoiceList);
  list->Append("first");
  list->Append("second");
  list->Append("third");
  column->Add(list, 1, wxEXPAND | wxALL, 6);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  // WindowIdOfControl maps 1 and 2 to wxID_OK and wxID_CANCEL, the ids the tests look up; with the
  // raw numbers those lookups would fail.
  buttons->Add(new wxButton(&dialog, WindowIdOfControl(1), "OK"), 0, wxALL, 6);
  buttons->Add(new wxButton(&dialog, WindowIdOfControl(2), "Cancel"), 0, wxALL, 6);
  column->Add(buttons, 0, wxALIGN_RIGHT);
  dialog.SetSizer(column);
}

class TemplateDialogTest : public PanelGuiTest {
protected:
  void SetUp() override {
    PanelGuiTest::SetUp();
    // The name is registered without a language prefix, so "ENG_EditAddress" finds it and
    // "EditAddress" alone does not. The caption goes in by address, which static storage keeps
    // valid.
    AddResourceTemplate({ResourceKind::Dialog, "EditAddress", true, &kCaption, kWidthUnits,
                         kHeightUnits, BuildEditAddress, nullptr, nullptr, nullptr});
  }
};

TEST_F(TemplateDialogTest, CreatesNamedLayoutsInTheirLanguageAndRefusesOthers) {
  struct Case {
    const char* label;
    const char* name;
    bool wantCreated;
    const char* wantCaption; // UTF-8
  };

  const Case cases[] = {
      {"English", "ENG_EditAddress", true, "Edit IP address"},
      {"German, lower case", "deu_editaddress", true, "IP-Adresse bearbeiten"},
      {"Spanish", "SPA_EditAddress", true, "Editar dirección IP"},
      {"base name alone", "EditAddress", false, ""},
      {"not in the registry", "ENG_EditNothing", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    wxDialog dialog;
    ASSERT_EQ(CreateDialogFromTemplate(dialog, nullptr, c.name), c.wantCreated);
    if (!c.wantCreated) {
      continue;
    }
    // The Spanish caption is stored with the single byte F3 and read back here as UTF-8, so this
    // covers the conversion as well.
    EXPECT_EQ(dialog.GetTitle().utf8_string(), c.wantCaption);
    // Dialog units depend on the dialog's font, so the expected pixels are computed from the
    // dialog itself, not written as fixed numbers.
    EXPECT_EQ(dialog.GetSize(), dialog.ConvertDialogToPixels(wxSize(kWidthUnits, kHeightUnits)));
    EXPECT_NE(FindControl(&dialog, wxID_OK), nullptr);
    EXPECT_NE(FindControl(&dialog, wxID_CANCEL), nullptr);
    EXPECT_EQ(FindControl(&dialog, 1), nullptr);
    EXPECT_NE(FindControl(&dialog, kAddressField), nullptr);
  }
}

TEST_F(TemplateDialogTest, DriverTypesClicksAndSendsEvents) {
  auto* dialog = new wxDialog(); // destroyed by the fixture with every top-level window
  ASSERT_TRUE(CreateDialogFromTemplate(*dialog, nullptr, "ENG_EditAddress"));
  std::vector<int> pressed;
  // The handler does not call Skip(), so wxDialog's own handling of OK and Cancel does not run and
  // the dialog stays open for the later steps.
  dialog->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) { pressed.push_back(event.GetId()); });
  int selected = -1;
  dialog->Bind(wxEVT_LISTBOX, [&](wxCommandEvent& event) { selected = event.GetInt(); });
  dialog->Show();
  ForeignWindow shown;
  // Show() does not wait for the X server, so events are pumped until the window can be found, for
  // at most five seconds.
  ASSERT_TRUE(PumpEventsUntil([&] { return FindProcessWindow(getpid(), shown, "Edit IP address"); },
                              milliseconds(5000)));
  FocusForeignWindow(shown); // no window manager gives it the focus
  PumpEventsFor(milliseconds(200));

  ASSERT_TRUE(TypeIntoControl(FindControl(dialog, kAddressField), "192.0.2.7"));
  EXPECT_EQ(static_cast<wxTextCtrl*>(FindControl(dialog, kAddressField))->GetValue(), "192.0.2.7");
  EXPECT_FALSE(SaveWindow(*dialog, "template-dialog-typed.png").empty());

  ASSERT_TRUE(ClickControl(FindControl(dialog, wxID_CANCEL)));
  ASSERT_TRUE(SendButton(dialog, wxID_OK));
  // The simulated click on Cancel comes first and the sent OK second, so the order shows that both
  // ways reach the same handler.
  EXPECT_EQ(pressed, (std::vector<int>{wxID_CANCEL, wxID_OK}));
  EXPECT_FALSE(SendButton(dialog, 4711));

  // Selections count from 0: 2 is "third", the last entry, and 3 below is refused.
  ASSERT_TRUE(SendListSelection(dialog, kChoiceList, 2));
  EXPECT_EQ(selected, 2);
  EXPECT_EQ(static_cast<wxListBox*>(FindControl(dialog, kChoiceList))->GetSelection(), 2);
  EXPECT_FALSE(SendListSelection(dialog, kChoiceList, 3));

  ASSERT_TRUE(SendText(dialog, kAddressField, "2001:db8::1"));
  EXPECT_EQ(static_cast<wxTextCtrl*>(FindControl(dialog, kAddressField))->GetValue(),
            "2001:db8::1");
  EXPECT_FALSE(SendText(dialog, kChoiceList, "not a text field"));
}

} // namespace
} // namespace brask
