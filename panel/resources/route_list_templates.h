// The layouts of the route list and the address translation list, of their entry pages, and
// their texts in every language:
//   dialogs (470 x 290 dialog units each): "RouteList" (caption "Message Routing") and
//   "TransList" (caption "E-mail Address Translation"): the placeholder 7 (replaced by the grid),
//   "&New" 6, "&Delete" 585, "&Edit" 584 and "Close" (2, the dialog's Cancel) below it;
//   pages: "RouteDomain" (460 x 250): group 3 "Route all messages" with the domain 91, the host
//   78 and the right-aligned port 139; "TransDomain", "TransUser", "TransDomainAdr" (400 x 200):
//   group 3 "Inbound messages translate" with the source 96 and the target 97, group 4
//   "Description" with one line that explains the translation by an example.
// The registry holds them from the beginning. GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <span>

namespace brask {

#include "panel/resources/route_list_rows.inc"

// Control ids of the route page.
inline constexpr int32_t kCtlRouteDomain = 91;
inline constexpr int32_t kCtlRouteHost = 78;
inline constexpr int32_t kCtlRoutePort = 139;
// Control ids of the translation pages.
inline constexpr int32_t kCtlTransSource = 96;
inline constexpr int32_t kCtlTransTarget = 97;
// The group boxes of the pages.
inline constexpr int32_t kCtlRouteGroup = 3;
inline constexpr int32_t kCtlTransDescription = 4;

inline constexpr const char* kRouteListName = "RouteList";
inline constexpr const char* kTransListName = "TransList";
inline constexpr const char* kRouteDomainPageName = "RouteDomain";
inline constexpr const char* kTransDomainPageName = "TransDomain";
inline constexpr const char* kTransUserPageName = "TransUser";
inline constexpr const char* kTransDomainAdrPageName = "TransDomainAdr";

// The prefixed page and dialog entries of these layouts.
std::span<const PageTemplate> RouteListPageTemplates();
std::span<const ResourceTemplate> RouteListDialogTemplates();

} // namespace brask
