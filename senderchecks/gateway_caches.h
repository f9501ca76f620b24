// The gateway object's caches and lists: which tables are loaded at start-up from which files,
// how they are expired every 900 seconds and how they and the two statistics counter blocks are
// saved. The tables themselves are members of GatewayServer (gateway/gateway_server.h); these
// functions are compiled into gateway_core.
//
// File names are the program folder followed by the table's name. Load failures leave a table
// empty with its file name kept, so the next save creates the file.
#pragma once

namespace brask {

class GatewayServer;

// Start-up, in this order after the Bayes tables, on the run routine's thread before the worker
// threads start. Each returns false when its switch is off (nothing is loaded).
// The automatic white list ("AdrOWL-B.dat" and its journal files).
bool InitAutoWhiteList(GatewayServer& gateway);
// The inbound address black list ("AdrIBL-B.dat" and its journal files).
bool InitInboundAddressBlackList(GatewayServer& gateway);
// The checksum-service list ("CCS-B.dat"); the result is DigestTable::Load's.
bool InitChecksumServiceList(GatewayServer& gateway);
// The automatic IP block table, the DNS block-list, SPF, SenderBase and SURBL caches, each whose
// switch is on: its maximum, then its file. Returns true.
bool InitSenderCheckCaches(GatewayServer& gateway);

// Saves the lists, the Bayes tables, the caches whose switch is on (each only when changed), the
// queued checksum-exchange addresses ("CCX-A.dat") and the two counter blocks ("StINTR-B.dat",
// "StMRTG-B.dat"). Results are ignored: a failed table stays marked changed, and addresses not
// written stay queued, for the next save. Called by the clock thread's expiry and by the gateway
// object's destructor; the tables lock themselves.
void SaveCachesAndCounters(GatewayServer& gateway);

} // namespace brask
