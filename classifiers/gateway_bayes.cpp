// Start-up, scoring and learning of the gateway's Bayes word tables.
#include "classifiers/gateway_bayes.h"

#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "gateway/gateway_server.h"

namespace brask {

int32_t InitBayes(GatewayServer& gateway) {
  const ConfigStore& config = GatewayServer::Config();
  // Learning alone is enough to load the tables, even when scoring is switched off.
  if (config.GetIntById(keyid::InboundBayes) == 0 &&
      config.GetIntById(keyid::InboundBayesLearn) == 0) {
    return 0;
  }
  // The limit is set before Load so that it is already in place when the words come in.
  gateway.bayesTables.SetMaxWords(config.GetIntByName(keyname::InboundBayesMaxWords));
  const SharedString& folder = GetAppContext()->ProgramFolder();
  // The result is dropped on purpose: the return value 1 says that the classifier is switched on,
  // not that the files were read.
  static_cast<void>(gateway.bayesTables.Load(folder + "Bayes-G.dat", folder + "Bayes-B.dat"));
  return 1;
}

void LearnBayesWords(GatewayServer& gateway, const DigestTable& messageWords, int32_t intoBad) {
  BayesWordTable& target =
      intoBad != 0 ? gateway.bayesTables.BadWords() : gateway.bayesTables.GoodWords();
  target.MergeFrom(messageWords);
}

int32_t ComputeBayesScore(GatewayServer& gateway, const WideString& subject, WideStringArray first,
                          WideStringArray second, DigestTable& messageWords, int32_t method,
                          bool collect) {
  const ConfigStore& config = GatewayServer::Config();
  const int64_t budget = config.GetIntById(keyid::InboundBayesMaxSize);
  // Runs before the check of the learned count, because the call also gathers the words into
  // messageWords, which are wanted even when the score is withheld.
  const int32_t score =
      gateway.bayesTables.Score(subject, first, second, messageWords, method, budget, collect);
  const auto minimum = static_cast<uint32_t>(config.GetIntById(keyid::InboundBayesMinMsgCount));
  // The comparison is strict: with a minimum of 100, the score counts from the 101st learned
  // message.
  if (score != 0 && gateway.bayesTables.LearnedMessages() > minimum) {
    return score;
  }
  return 0;
}

} // namespace brask
