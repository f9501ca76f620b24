// Start-up and learning of the gateway's Bayes word tables.
#include "classifiers/gateway_bayes.h"

#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "gateway/gateway_server.h"

namespace brask {

int32_t InitBayes(GatewayServer& gateway) {
  const ConfigStore& config = GatewayServer::Config();
  if (config.GetIntById(keyid::InboundBayes) == 0 &&
      config.GetIntById(keyid::InboundBayesLearn) == 0) {
    return 0;
  }
  gateway.bayesTables.SetMaxWords(config.GetIntByName(keyname::InboundBayesMaxWords));
  const SharedString& folder = GetAppContext()->ProgramFolder();
  static_cast<void>(gateway.bayesTables.Load(folder + "Bayes-G.dat", folder + "Bayes-B.dat"));
  return 1;
}

void LearnBayesWords(GatewayServer& gateway, const DigestTable& messageWords, int32_t intoBad) {
  BayesWordTable& target =
      intoBad != 0 ? gateway.bayesTables.BadWords() : gateway.bayesTables.GoodWords();
  target.MergeFrom(messageWords);
}

} // namespace brask
