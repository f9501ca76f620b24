// URLs in message text for the URL block-list check: FindUrlsInHtml finds URL-like runs,
// UrlCheckHost reduces a URL to the host that is looked up (the address of a numeric host, else
// the registrable domain, BaseDomain, which the SPF check uses as well).
//
// All functions work on the caller's values only, in time linear in the text: any thread.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <cstdint>

namespace brask {

// Appends to urlsOut every run that begins with "www.", "http://", "https://" or "mailto:"
// (ASCII case ignored, also inside a word) and ends before white space, a character above 0x80
// or the end; each character is kept as its low 8 bits and "www." gets "http://" in front.
// Nothing is trimmed: punctuation touching a URL belongs to it; a URL found twice is appended
// twice. Returns true when at least one URL was appended.
bool FindUrlsInHtml(const WideSlice& text, StringArray& urlsOut);

// The runs of FindUrlsInHtml one at a time, without building their texts: the next run of text
// into runOut (its characters as found, not cut to 8 bits) with wwwOut set when it begins with
// "www." (its URL is then "http://" and the run), and text advanced past it. False at the end.
bool NextUrlRun(WideSlice& text, WideSlice& runOut, bool& wwwOut);
// The URL of a run as FindUrlsInHtml makes it, into urlOut (a private urlOut keeps its buffer).
void AssignUrlRun(const WideSlice& run, bool www, SharedString& urlOut);

// The host of url to look up: the text after the last "http://" and then the last "https://"
// (ASCII case ignored), without user information (up to the last "@" before the host ends) and
// cut at the first "/", "?" or "*". A numeric host (lenient IPv4 forms, IPv6) gives its
// canonical text and isAddressOut 1; anything else (also 255.255.255.255) gives BaseDomain of
// the host and isAddressOut 0.
SharedString UrlCheckHost(const SharedString& url, int32_t& isAddressOut);

// UrlCheckHost without a copy: the name as a part of url, or for a numeric host its canonical
// text, set into addressTextOut, which the returned slice then points into.
TextSlice UrlCheckHostSlice(const TextSlice& url, SharedString& addressTextOut,
                            int32_t& isAddressOut);

// The registrable part of a host name: its last two labels, or the last three when the name has
// at least 8 characters and ends in a two-letter label after a label of two or three letters, or
// in a three-letter label after a two-letter one ("example.co.uk", "example.com.au").
SharedString BaseDomain(const SharedString& host);
// BaseDomain as the end part of host.
TextSlice BaseDomainSlice(const TextSlice& host);

} // namespace brask
