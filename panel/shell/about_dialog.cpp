// The About box and its runner.
#include "panel/shell/about_dialog.h"

#include "config/config_keys.h"
#include "config/platform/system_info.h"
#include "panel/resources/about_template.h"
#include "panel/resources/main_menu.h"
#include "panel/shell/admin_message.h"

namespace brask {

wxIMPLEMENT_CLASS(Cwm_AboutDlg, CSimModalDlg);

bool Cwm_AboutDlg::OnInitDialog() {
  CentreOnParent();
  // The address is completed before the base start, whose exchange attaches the link to its
  // control.
  SharedString mailto("mailto:");
  mailto.AppendString(ProductSettingText(keyname::AdminSupportAddress));
  supportLink.SetURL(mailto);
  return CSimModalDlg::OnInitDialog();
}

void Cwm_AboutDlg::DoDataExchange(CDataExchange& dx) {
  DdxHyperLink(dx, kCtlAboutWebSite, webSiteLink);
  DdxHyperLink(dx, kCtlAboutSupport, supportLink);
}

int RunAboutDialog(wxWindow* parent) {
  const SharedString name(kAboutTemplateName);
  Cwm_AboutDlg dialog(name, parent);
  // The operating system's name is known only at run time, so the caption is built here and set
  // before the run starts the dialog.
  SharedString caption(kAdminTitle);
  caption.AppendCString(" (");
  caption.AppendString(OperatingSystemName());
  caption.AppendCString(")");
  dialog.SetCaption(caption.CStr());
  // The callback is empty because the box has no values to take over.
  return FinishDialogRun(dialog, name, [] {});
}

} // namespace brask
