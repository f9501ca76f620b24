// The BATV tag of a sender address: a bounce address tag ("prvs=<tag>=" in front of the address,
// ASCII case ignored) that changes with every message, so a list lookup of the tagged form never
// matches. Used by the inbound address black list and the automatic white list.
#pragma once

#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

namespace brask {

// When sender begins with "prvs=" (ASCII case ignored) and the rest holds a "=": advances the
// slice past that "=", appends what remains (the address proper) to out and returns true.
// Without the prefix, or without a further "=", returns false and appends nothing (the slice may
// have been advanced past "prvs=").
bool StripBatvTag(TextSlice& sender, SharedString& out);

} // namespace brask
