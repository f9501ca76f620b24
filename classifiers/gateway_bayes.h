// The gateway object's Bayes classifier memory: loading the word tables at start-up and learning
// a message into one of them. Compiled into gateway_core (the tables are a GatewayServer member).
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

class DigestTable;
class GatewayServer;

// With "InboundBayes" or "InboundBayesLearn" on: the tables' maximum ("InboundBayesMaxWords"),
// then "Bayes-G.dat" and "Bayes-B.dat" of the program folder are loaded; returns 1. Returns 0,
// reading nothing, when both are off. Run routine's thread, once per pass.
int32_t InitBayes(GatewayServer& gateway);

// Merges a message's word table into the bad-word table (intoBad non-zero) or the good-word
// table: every occupied slot's counter is added to the word's counter and the word takes the
// slot's time; the table's message counter grows by 1 when at least one word was added. Any
// thread (the target table locks itself); the message table belongs to the caller.
void LearnBayesWords(GatewayServer& gateway, const DigestTable& messageWords, int32_t intoBad);

// Rates a message 0 to 100 with the gateway's tables by the method given (0 Graham's, else
// Robinson's) on at most "InboundBayesMaxSize" characters of subject, first and second (in that
// order), gathering its words into messageWords when collect is set. Returns the score only
// when it is not 0 and the tables have learned more than "InboundBayesMinMsgCount" messages,
// else 0; the words are gathered in every case. Any message-processing thread.
int32_t ComputeBayesScore(GatewayServer& gateway, const WideString& subject, WideStringArray first,
                          WideStringArray second, DigestTable& messageWords, int32_t method,
                          bool collect);

} // namespace brask
