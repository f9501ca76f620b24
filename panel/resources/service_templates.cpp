// Layout of the service control dialog.
#include "panel/resources/service_templates.h"

#include "panel/resources/edit_templates.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <array>

namespace brask {
namespace {

// Lays out the service control dialog: a grid of labels with value texts above a right-aligned row
// of buttons. The value texts start empty and are reached later by their control ids. One builder
// does all the work, and a one-entry table offers it to the registry.
constexpr int kGap = 6;
// The width of the value texts in dialog units: a long program path still fits on one line.
constexpr int kValueUnits = 260;

void BuildServiceDialog(wxDialog& dialog, uint32_t language) {
  auto* column = new wxBoxSizer(wxVERTICAL);       // owned by the dialog
  auto* grid = new wxFlexGridSizer(2, kGap, kGap); // owned by column
  // Spare width goes to the value column, so the labels keep their natural width.
  grid->AddGrowableCol(1);
  const int valueWidth = dialog.ConvertDialogToPixels(wxSize(kValueUnits, 0)).GetWidth();
  const std::array<std::pair<const MessageRow*, int32_t>, 3> lines = {
      std::pair{&kRowLabelServiceName, kCtlServiceName},
      std::pair{&kRowLabelServiceStatus, kCtlServiceState},
      std::pair{&kRowLabelExecutable, kCtlServiceExecutable},
  };
  for (const auto& [label, id] : lines) {
    grid->Add(new wxStaticText(&dialog, wxID_ANY, LayoutRowText(*label, language)), 0,
              wxALIGN_CENTER_VERTICAL);
    // The fixed-size style keeps the field's width when a text is set later; a path too long for
    // it loses its middle, leaving the start and the file name readable.
    grid->Add(new wxStaticText(&dialog, id, "", wxDefaultPosition, wxSize(valueWidth, -1),
                               wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE),
              1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
  }
  column->Add(grid, 1, wxEXPAND | wxALL, kGap * 2);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL); // owned by column
  const std::array<std::pair<const MessageRow*, int32_t>, 5> row = {
      std::pair{&kRowButtonStart, kCtlServiceStart},
      std::pair{&kRowButtonStop, kCtlServiceStop},
      std::pair{&kRowButtonInstall, kCtlServiceInstall},
      std::pair{&kRowButtonRemove, kCtlServiceRemove},
      std::pair{&kRowButtonCancelService, 2},
  };
  // WindowIdOfControl turns 2 into wxID_CANCEL, which gives the last button the toolkit's standard
  // cancel handling; 404 to 407 pass through unchanged.
  for (const auto& [label, id] : row) {
    buttons->Add(new wxButton(&dialog, WindowIdOfControl(id), LayoutRowText(*label, language)), 0,
                 wxLEFT, kGap);
  }
  column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, kGap);
  dialog.SetSizerAndFit(column);
}

// The zero width and height leave the dialog at the size its sizers compute. The three null
// builders belong to the other resource kinds.
constexpr std::array<ResourceTemplate, 1> kServiceTemplates = {
    ResourceTemplate{ResourceKind::Dialog, kServiceDialogName, true, &kRowCaptionService, 0, 0,
                     BuildServiceDialog, nullptr, nullptr, nullptr},
};

} // namespace

// The span refers to a static table, so it stays valid for the whole run.
std::span<const ResourceTemplate> ServiceDialogTemplates() {
  return kServiceTemplates;
}

} // namespace brask
