// GatewayServer: the central object of one pass of the server's run loop. It owns the server log,
// the thread registry, the waiting lists and delivery queues, the DNS routers, every cache, digest
// table and address list, the statistics files, the objects of the five shared data files with
// their lock file, and the lists and flags that the configuration is turned into.
//
// Operations are defined by the subsystems that own them; a source file of another folder that
// defines one is handed to gateway_core by its folder's brask_library (GATEWAY_CORE). Here:
//   gateway/gateway_server.cpp      construction, destruction, country names
//   gateway/gateway_config.cpp      construction-time settings, ApplyConfiguration, rule parsers
//   gateway/disclaimer_rules.cpp    LoadDisclaimerRules
//   config/gateway_data_files.cpp   OpenDataFiles, CloseDataFiles
//   senderchecks/gateway_caches.cpp cache set-up, ExpireCaches, SaveCachesAndCounters
//   senderchecks/gateway_lists.cpp  packs of the two address lists
//   classifiers/gateway_bayes.cpp   InitBayes, ComputeBayesScore, LearnBayesWords
//   gateway/data_import.cpp         ImportDataFiles, ResolveMachineName
//   gateway/config_validation.cpp   ValidateConfig
//   gateway/statistics_writers.cpp  the four statistics writers, AddBdatAutoDisableHost
//   delivery/log_file_mail.cpp      WriteLogFileMail, PrepareGeneratedMessage, SendLogFileMail
//   delivery/recipient_classes.cpp  peer and recipient classification, relay rules, error flags
//   delivery/address_translation.cpp TranslateRecipients, TranslateRecipient, TranslateFaxAddress
//   delivery/delivery_queueing.cpp  PlanDelivery, QueueForDelivery, GetQueueExpiry
//   delivery/dsn_dispatch.cpp       SendFailedDsn, SendRelayedDsn, RecordGeneratedMail
//   delivery/report_mails.cpp       SendForwardReport, SendLoopInfoMail, QueueGeneratedMessage
//   delivery/loop_check.cpp         RecordForLoopCheck, CheckLoopPair
//   delivery/startup_mails.cpp      start-up mails and list confirmations
//   smtpserver/sender_policy.cpp    CheckConnectionAndSender, IsTlsRequired, IsInGreetDelayCache,
//                                   VerifySenderByCallback
//   smtpserver/recipient_policy.cpp CheckRecipientPolicy
//   smtpserver/recipient_verification.cpp VerifyInboundRecipient, QueryRecipientByProgram,
//                                   TestRecipientQuery, QueryRecipientAtInternalServer
//   smtpserver/auth_verification.cpp CheckAuthCredentials, CheckConfiguredAuthUser,
//                                   CheckAuthSettings
//   pipeline/gateway_rules.cpp      ComputePriority, the per-user lookups, CollectHeaderRules
//   senderchecks/sender_spf.cpp     IsInternalAddress, EvaluateSpf, the SPF cache, CheckSenderSpf,
//                                   CheckSenderSpfForExclusion, EvaluatePhishingSpf
//   senderchecks/auto_blocked_ips.cpp IsAutoBlockedIp, CountAutoBlockIpHit
//   senderchecks/dns_self_tests.cpp TestZoneGroups, CheckDomainBlockListServices,
//                                   CheckExclusionListServices, CheckSurblServices
//   senderchecks/dns_white_list.cpp IsIpOnDnsWhiteList, CheckSurbl
//   senderchecks/reputation_services.cpp QuerySenderBase, LookupCountry, CheckSenderBaseService,
//                                   CheckCountryService
//   classifiers/checksum_service.cpp QueryChecksumService, CheckChecksumService
//   classifiers/checksum_listener.cpp StartChecksumServiceListeners, QueueCcxAddress,
//                                   WriteCcxAddressFile
//   classifiers/virus_scanner_check.cpp CheckVirusScannerAtStartup (virus_scan.cpp:
//                                   ScanEachAttachment)
//   gateway/auto_white_list.cpp     IsAwlPeerSelf, CheckWhiteListPeers
//   pipeline/processing_dispatch.cpp AcceptReceivedMessage, the waiting lists, worker starts
//   pipeline/spool_reload.cpp       ReloadInboundSpool, ReloadOutboundSpool
//   delivery/outbound_delivery.cpp  GetOutboundSmtpAuth
//   smtpserver/inbound_session_callbacks.cpp IsSizeAllowed
//   smtpserver/tls_contexts.cpp     InitTlsContexts, ResolveServerTlsFile, ResolveCaCertificateFile
//   gateway/listener_start.cpp      ListenerHostName, AddListenerIdentity, StartSmtpListeners
//   gateway/dial_up_release.cpp     CloseDialUpAfterKeepOpen
//
// Members are public data in construction order (they are destroyed in the reverse order). The
// lists built from the configuration are written only by the constructor and ApplyConfiguration
// (on the run routine's thread, before any worker thread starts) and only read afterwards, so
// they need no lock. The members noted "lockable" have their own lock created and may be used
// from any thread; the base Lock is the gateway lock, which guards the scalar state and the
// data-file objects.
#pragma once

#include "classifiers/bayes_word_table.h"
#include "config/block_entry_table.h"
#include "config/counter_floors.h"
#include "config/country_table.h"
#include "config/data_files.h"
#include "delivery/alias_table.h"
#include "delivery/message_loop_entry.h"
#include "delivery/queue_manager.h"
#include "delivery/removal_syncs.h"
#include "foundation/console_screen.h"
#include "foundation/daily_csv_file.h"
#include "foundation/daily_log_file.h"
#include "foundation/date_time.h"
#include "foundation/file_stamp.h"
#include "foundation/ip_address.h"
#include "foundation/isolation_gate.h"
#include "foundation/lock.h"
#include "foundation/lock_file.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/thread_base.h"
#include "foundation/unique_id.h"
#include "mailformat/dsn_options.h"
#include "mailformat/envelope.h"
#include "mailformat/mail_message.h"
#include "mailformat/smime_paths.h"
#include "mailformat/spool_message.h"
#include "net/auth_mechanism.h"
#include "net/dial_up.h"
#include "net/dns_router.h"
#include "net/host_addresses.h"
#include "net/host_entry.h"
#include "senderchecks/digest_list.h"
#include "senderchecks/digest_table.h"
#include "senderchecks/spf_check.h"
#include "smtpserver/auth_failures.h"
#include "smtpserver/connection_slots.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace brask {

class ConfigStore;
class ConsoleScreen;

// Positions in GatewayServer::counters.
inline constexpr int32_t kIntervalCounterFirst = 0; // 18 interval counters ("StINTR-B.dat")
inline constexpr int32_t kMrtgCounterFirst = 18;    // 18 monitoring counters ("StMRTG-B.dat")
inline constexpr int32_t kWorkCounterFirst = 36;    // six counters of current work
inline constexpr int32_t kRunningInboundCounter = 40;
inline constexpr int32_t kRunningOutboundCounter = 41;
inline constexpr int32_t kGatewayCounterCount = 42;

// The machine name used when neither "SMTPMainMachineName" nor the machine's own host entry
// gives one: a name under the reserved ".invalid" domain (RFC 6761), which no DNS resolves.
inline constexpr const char* kBlankMachineName = "machine-name-was-blank.invalid";

// Address patterns with one value each, position for position ("pattern:value" entries).
struct PatternTextRules {
  StringArray patterns;
  StringArray values;
};

// Address patterns with one UTF-16 text each.
struct PatternWideRules {
  StringArray patterns;
  WideStringArray texts;
};

// Address patterns with one number each.
struct PatternNumberRules {
  StringArray patterns;
  IntArray numbers;
};

// Header rules: a header text added to mail whose sender and recipient match; a rule with a stop
// mark ends the scan after it matched. A blank pattern matches every message.
struct HeaderRules {
  StringArray senderPatterns;
  StringArray recipientPatterns;
  StringArray stopMarks;
  StringArray headerTexts;
  uint32_t loaded = 0;
};

// S/MIME rules: patterns, the rule's text and the number fields that the list uses.
struct SmimeRules {
  StringArray senderPatterns;
  StringArray recipientPatterns;
  StringArray texts;
  IntArray numbers4;
  IntArray numbers5;
  IntArray numbers6;
  uint32_t loaded = 0;
};

// DKIM signing rules: patterns, the key file and the text handed to the signer with the key.
struct DkimRules {
  StringArray senderPatterns;
  StringArray recipientPatterns;
  StringArray keyFiles;
  StringArray signerTexts;
  uint32_t loaded = 0;
};

// Relay rules: a peer in the network, with a host name matching the host pattern and a sender
// matching the sender pattern, may relay.
struct RelayRules {
  StringArray senderPatterns;
  StringArray hostPatterns;
  IpNetworkArray networks;
  uint32_t loaded = 0;
};

// Disclaimer rules: the plain-text and HTML lines appended to outgoing mail of matching senders
// and recipients.
struct DisclaimerRules {
  StringArray senderPatterns;
  StringArray recipientPatterns;
  WideTextRowArray textLines;
  WideTextRowArray htmlLines;
  uint32_t loaded = 0;
};

class GatewayServer : public Lock {
public:
  // Builds the object from the current AppContext's store (read by key name: the identifiers
  // are bound afterwards): every member empty, the country table, the folders, the locks, the
  // counters, then the construction-time settings (flags, dial-up connection, thread limits, the
  // three routers; the main router becomes the process's connect resolver). Needs a current
  // AppContext with an open store. Cannot fail.
  GatewayServer();
  GatewayServer(const GatewayServer&) = delete;
  GatewayServer& operator=(const GatewayServer&) = delete;
  // Saves the changed caches, lists, Bayes tables and counter blocks, closes the data files and
  // releases the data lock file, stops being the connect resolver, then frees the members in
  // reverse order. Called after the worker threads have ended, while the AppContext it was built
  // with still exists.
  ~GatewayServer() override;

  // ---- Configuration (gateway_config.cpp; run routine's thread, gateway lock held) ----

  // Turns the configuration into the members: cache sizes, recipient query, the inbound domain
  // routes, sizes, queue limits, log cache, white-list settings, every rule list, the automatic
  // reply subjects, the certificate folders, the removable subject marks and the statistics
  // files. Takes effect once per object: a later call (a repeated import attempt) changes
  // nothing, so no list is filled twice.
  void ApplyConfiguration();
  // "stop:sender:recipient:header text" entries: split at the first three ':' (the text keeps
  // any further ':'); an entry without three separators or with a blank text is skipped. Appends
  // to the four lists; returns 1 when senderPatternsOut is not empty afterwards, else 0.
  static uint32_t ParseHeaderRules(const StringArray& entries, StringArray& senderPatternsOut,
                                   StringArray& recipientPatternsOut, StringArray& stopMarksOut,
                                   StringArray& headerTextsOut);
  // S/MIME entries of ten ':'-separated fields (double quotes protect separators; missing fields
  // are empty, so their numbers read 0); empty entries are skipped. Fields 1 to 3 go to the
  // first three lists, the numbers of fields 4, 5 and 6 to the number lists that are given and
  // field 10 to its list when given. Returns 1 when field1Out is not empty afterwards.
  static uint32_t ParseSmimeRules(const StringArray& entries, StringArray& field1Out,
                                  StringArray& field2Out, StringArray& field3Out,
                                  IntArray* numbers4Out, IntArray* numbers5Out,
                                  IntArray* numbers6Out, StringArray* field10Out);
  // DKIM entries of four fields split the same way; the key file (field 3) is taken as given
  // when that file exists, else in the DKIM private-key folder. Returns 1 when rulesOut holds a
  // rule afterwards.
  uint32_t ParseDkimRules(const StringArray& entries, DkimRules& rulesOut) const;
  // Relay entries "network:host pattern:sender pattern" (three fields split the same way; blank
  // entries skipped). A blank or "*" network is IpNetwork::AnyAddress(); any other is read by
  // ParseIpPrefix, and one that does not parse matches no address. Returns 1 when
  // senderPatternsOut is not empty afterwards.
  static uint32_t ParseRelayRules(const StringArray& entries, StringArray& senderPatternsOut,
                                  StringArray& hostPatternsOut, IpNetworkArray& networksOut);
  // Appends the subject marks that the outbound pipeline removes from outgoing subjects: the
  // mark of every reason whose action marks the subject (or every mark with
  // "InboundMarkSubjOnForward"), then the general, HTML, TNEF, S/MIME and TLS marks by their
  // switches. Blank marks are never appended.
  void CollectRemovableMarks(StringArray& marksOut) const;

  // ---- Disclaimer rules (disclaimer_rules.cpp) ----

  // Reads "sender:recipient:text file[:HTML file]" entries and their files (names resolved
  // against the program folder, encodings detected); HTML lines are made from the text lines
  // when no HTML file was read. An entry without two ':' or without a readable file is skipped
  // (logged with "VerboseDisclaimer"). Appends to rulesOut; returns 1 when it holds a rule.
  uint32_t LoadDisclaimerRules(const StringArray& entries, DisclaimerRules& rulesOut) const;

  // ---- Shared data files (config/gateway_data_files.cpp; gateway lock) ----

  // Takes "BRASKDTB.LCK" (one attempt) and opens the five data files; stores the change stamps.
  // Returns false, with nothing open and the lock file released, when any step fails.
  [[nodiscard]] bool OpenDataFiles();
  // Closes the data files that are open (each writes its changed record) and releases the lock
  // file. Returns true.
  bool CloseDataFiles();

  // ---- Caches (senderchecks/gateway_caches.cpp; clock thread) ----

  // Expires every cache with its lifetime setting, then the loop-check entries, then saves.
  void ExpireCaches();
  // With "MsgLoop": drops every loop-check time older than "MsgLoopPeriod" seconds with its
  // text, and the entries left without times. Takes the loop-check table's lock.
  void ExpireLoopCheckEntries();

  // ---- Country names (gateway_server.cpp) ----

  // The table entry of a two-letter code ("de" gives "de - Germany"), ASCII case ignored; the
  // code itself when the table has no such code.
  SharedString CountryText(const SharedString& code) const;

  // ==== Start-up import, validation, statistics writers, BDAT table ====
  // (gateway/data_import.cpp, gateway/config_validation.cpp, gateway/statistics_writers.cpp)

  // Takes the gateway lock for the whole call. Opens the data files (OpenDataFiles); when they
  // open, refills the block entries (under the block table's lock), the alias entries and, with
  // "ExchInboundEMailAddress", the local address table ("DataUser-B.dat", rebuilt when
  // "DataUser.DAT" is newer or the table file is missing), and brings the version text of
  // "DATACONF.DAT" up to date. In every case it then loads the three address translations, reads
  // the counter files "StINTR-B.dat" and "StMRTG-B.dat" and applies the configuration, and
  // finally closes the data files. Returns 1 when the files were opened and read, 0 when the lock
  // file or a data file could not be had (entries and table left as they were). Run routine's
  // thread, before the worker threads start.
  int32_t ImportDataFiles();
  // The machine's own host entry (LocalHostNames, then qualified through the main router), the
  // machine name ("SMTPMainMachineName", else the entry's name, else kBlankMachineName), the local
  // host text, and the IPv6 kinds noted. Returns 1. Run routine's thread.
  int32_t ResolveMachineName();
  // Checks the configuration before the worker threads start, logging each finding; creates the
  // folders of the enabled log and statistics files and settles the main router's DNS servers.
  // Returns false when the server must not start in this attempt. Every failure after the first
  // two checks, and every warning, sets startupWarning. Run routine's thread.
  bool ValidateConfig();

  // The four statistics writers. Each returns 1 when its file is switched off or every row was
  // written, 0 when a row could not be written (later rows of the call are dropped). All rows of a
  // call are written under the file's lock, so calls from several threads never interleave.
  //
  // One row per envelope recipient of message. virusName is the first virus name of the scanner
  // report (empty when none); infected is the infected item.
  int32_t WriteMessageStatistic(bool outbound, const SpoolMessage& message,
                                const MailMessage& record, const SharedString& historyPath,
                                int32_t sendPriority, const WideString& infected,
                                const WideString& virusName, const SharedString& spamReasons,
                                uint32_t bayesValue, uint32_t heuristicScore,
                                const SharedString& exceptionText, const SharedString& slsService,
                                const SharedString& slsDetail);
  // One row per recipient of recipients; replyText is the delivery's reply, resultCode its status.
  int32_t WriteSendStatistic(bool outbound, const SpoolMessage& message,
                             const RecipientArray& recipients, const SharedString& replyText,
                             int32_t resultCode);
  // One row for a refused connection, sender or recipient.
  int32_t WriteSpamStatistic(const SharedString& addressText, const SharedString& hostText,
                             const SharedString& sender, const SharedString& recipient,
                             int32_t refusalCode, const SharedString& blockListText,
                             const SharedString& greyListText1, const SharedString& greyListText2,
                             const SharedString& fqdnText);
  // One row per recipient of recipients.
  int32_t WriteVirusStatistic(bool outbound, const SharedString& senderText,
                              const RecipientArray& recipients, const WideString& fileText,
                              const WideString& virusName);

  // ---- Virus scans (classifiers/virus_scan.cpp; message processing threads) ----

  // Scans the attachments one at a time: through the ClamAV daemon with
  // "VirusScannerClamAVNative", the whole list again with the scanner program when an exchange
  // fails, else with the scanner program alone. Returns 1 at the first infected attachment, with
  // infectedNameOut its display name and outputFileOut the file that holds the scanner's report
  // (the caller deletes it). Returns 0 with both cleared otherwise; failureOut is then empty when
  // every attachment was found clean, else the reason why they were not all scanned.
  int32_t ScanEachAttachment(MimePartArray attachments, int32_t threadNumber,
                             WideString& infectedNameOut, SharedString& outputFileOut,
                             SharedString& failureOut);

  // The start-up test of the virus scanners (classifiers/virus_scanner_check.cpp): clears and then
  // sets virusScannerStates (the on-demand scanner found the test file and passed the program
  // file; the on-access scanner acted on the test file in its watched folder). With "Verbose" the
  // results are logged, and a failed test sets startupWarning and reportedOut. Run routine's
  // thread, before the workers start.
  void CheckVirusScannerAtStartup(int32_t& reportedOut);

  // Records that host failed a BDAT transfer: the MD4 key of the host text added with count 1
  // and the time now, or the time of an entry already there refreshed. Returns true. Any thread.
  bool AddBdatAutoDisableHost(const SharedString& host);

  // ==== end of the start-up import block ====

  // ==== Run routine: the server log's window and the notification sender ====
  // (gateway/run_server.cpp; run routine's thread)

  // Creates the log's console window (rows 2 to height - 2 of the console screen, when there is
  // one), configures the server log from the settings with the screen on, and starts collecting
  // its lines for the start-up mail.
  void OpenServerLog();
  // Switches the log's screen output on or off, keeping its other settings.
  void SetLogScreen(bool screenFlag);
  // Detaches the log from its window and frees the window.
  void CloseLogWindow();
  // Sets generatedMailSender: "NDRFromAddress" when it is a valid address; else the trimmed
  // text completed with "@" and the domain (the first "ExchInboundDomain" entry, else the machine
  // name), or "postmaster@" and that domain when it is blank.
  void SetNdrSenderAddress();

  std::unique_ptr<ConsoleWindow> logWindow; // null without a console screen

  // ==== end of the run routine block ====

  // ==== Generated mails: the log-file mail (delivery/log_file_mail.cpp) ====

  // Steps of the log-file mail up to the written message file. The recipient is address when it
  // is a valid address, else the "SendLogFileTo" addresses, else "Postmaster" (blank, invalid and
  // repeated entries skipped); none gives false with a log line and nothing written. The current
  // log file (today's "KQ.LOG" of serverLog) is attached zipped as "kq.zip", or plain as "kq.log"
  // with the error line as body when it cannot be zipped; From is generatedMailSender, the
  // subject "Logfile - " and machineName, priority 1. Returns true with recipientsOut and
  // pathOut (in "MSG-OUT") set when the message file was written; the temporary archive is
  // removed in every case. threadNumber prefixes the log lines. Any thread.
  [[nodiscard]] bool WriteLogFileMail(int& threadNumber, const SharedString& address,
                                      RecipientArray& recipientsOut, SharedString& pathOut);
  // The spool message of a written generated mail: messageId the next value of
  // generatedNameCounter in base 36, a null sender, the recipients, the file, queue times now
  // with lifetimeSeconds and the priority; its control file written for "MSG-OUT". Returns false
  // when the control file could not be written. Any thread.
  [[nodiscard]] bool PrepareGeneratedMessage(const RecipientArray& recipients,
                                             const SharedString& path, uint32_t lifetimeSeconds,
                                             int32_t priority, SpoolMessage& messageOut);
  // The next message identifier of generated mails (generatedNameCounter + 1, base 36), covered
  // by its floor in the counters file first when the run keeps one (AppContext::Floors). Any
  // thread.
  SharedString NextGeneratedMessageId();
  // Raises generatedNameCounter to the generated ids' floor that floors read (nothing without
  // one), so that this start goes on past every id an earlier start handed out, whatever the
  // clock says. At start-up, before any thread asks for an id.
  void ContinueGeneratedIds(const CounterFloors& floors);
  // ==== end of the generated-mail block ====

  // ==== Notifications and report mails, mail-loop check, start-up and confirmation mails ====
  // (delivery/dsn_dispatch.cpp, delivery/report_mails.cpp, delivery/loop_check.cpp,
  // delivery/startup_mails.cpp). Each runs in its caller's thread and writes its own files;
  // several may run at once. Every outcome is logged; texts are in the program's language.

  // The failure notification (RFC 3464, action "failed") of the recipients of a failed message
  // that asked for one, to its sender: refused (and logged) when none asked, for a sender matching
  // "NDRExcludeToAddress", a null sender or NOTIFY=NEVER. With "DSNNotesFix" a message carrying
  // "X-MIMETrack" is returned without attachments in the RFC 3464 form (kDsnNotesRule). Cc from
  // "CCForNDR", blind copies from "BCCForNDR" by the status and the three filter keys, From the
  // first per-user NDR sender of the recipients or generatedMailSender. Queued with priority 5,
  // the notification flag and transactionId as message id. The "Sending DSN" line is logged once
  // the notification is written (a notification that cannot be written logs "Failed to send
  // DSN" alone); logFlag 0 drops it, and with sendingLineOut it is given there instead, for a
  // caller that logs it once it has handed the notification to delivery, so that a notification
  // that takes several tries is logged once. errorCode is the program's status of the failure
  // (0 when none). With deferredOut the
  // written notification (its message file in "MSG-OUT", no control file) is appended there
  // instead of being queued: the caller hands it to delivery together with what caused it
  // (a SpoolHandOff), so that a crash never sends it twice or loses it. With unwrittenOut, it is
  // set to true when the notification was due but one of its files could not be made, written or
  // stored (a full file system or quota, a read-only or missing folder, an input/output error), so
  // that the caller can keep what it reports on and try again later; it is left alone otherwise
  // (written, not due, or the reported message cannot be read).
  void SendFailedDsn(int threadNumber, const EnvelopeRecipient& sender, int32_t& errorCode,
                     const SharedString& status, const StringArray& transcript,
                     const WideStringArray& info, const RecipientArray& recipients,
                     const SharedString& messagePath, const SharedString& receivedFrom,
                     const DateTime& arrival, const SharedString& remoteHost,
                     const SharedString& transactionId, int32_t logFlag, DsnOptions options,
                     SpoolMessageArray* deferredOut = nullptr, bool* unwrittenOut = nullptr,
                     SharedString* sendingLineOut = nullptr);
  // The relay notification (action "relayed") for the recipients that asked for success
  // notifications after a transfer to a host without DSN support: to the sender only, From
  // generatedMailSender, always with the null envelope sender; otherwise as SendFailedDsn.
  void SendRelayedDsn(int threadNumber, const EnvelopeRecipient& sender, const SharedString& status,
                      const RecipientArray& recipients, const SharedString& messagePath,
                      const SharedString& receivedFrom, const DateTime& arrival,
                      const SharedString& remoteHost, const SharedString& transactionId,
                      DsnOptions options, SpoolMessageArray* deferredOut = nullptr,
                      bool* unwrittenOut = nullptr);
  // The record a generated notification leaves: with "KeepMessageFile" and
  // "KeepMessageFileOutbound" a copy in today's "HIST-OUT" folder under "HistPath" (logged), and
  // one outbound row of the message statistics (with the copy's path, empty when none).
  void RecordGeneratedMail(const SpoolMessage& message, const MailMessage& record,
                           int threadNumber);

  // Writes the forward report of a filtered message (BuildForwardReport with generatedMailSender
  // as sender and error code 2) into "MSG-OUT"; the caller queues it with its own envelope. True
  // with pathOut set when written; on false "Failed to send DSN" is logged.
  bool SendForwardReport(int threadNumber, const RecipientArray& reportRecipients,
                         const SharedString& status, const WideStringArray& info,
                         const RecipientArray& messageRecipients, const SharedString& messagePath,
                         SharedString& pathOut, DsnOptions& options);
  // The mail-loop information about one sender and recipient pair with the times (StampSeconds)
  // and subjects of its recorded messages, to "MsgLoopInfoTo", else "Postmaster". Queued with
  // priority 5 and a null sender. False, logged, when no recipient address is valid (nothing
  // written) or the mail could not be written.
  bool SendLoopInfoMail(int& threadNumber, const SharedString& sender,
                        const SharedString& recipient, const IntArray& times,
                        const WideStringArray& subjects);

  // With "MsgLoop": CheckLoopPair for the message's sender and each of its recipients.
  void RecordForLoopCheck(int threadNumber, const SpoolMessage& message, const WideString& text);
  // Counts one message of the pair (ASCII case ignored, text cut to 90 characters) in the loop
  // table unless either address matches "MsgLoopExcl"; times older than "MsgLoopPeriod" seconds
  // are dropped. When the pair reaches "MsgLoopMaxMsg" messages its entry leaves the table and
  // the mail-loop information is sent after the table's lock is released.
  void CheckLoopPair(int threadNumber, const SharedString& sender, const SharedString& recipient,
                     const WideString& text);

  // The start-up notice and the start-up warning: the lines as body, to "SendStartupTo" (or
  // "SendStartupWarnTo"), else "Postmaster"; subject word, " - ", versionText, " - ", machine
  // name; priority 1, null sender. True when written and queued; false when no recipient
  // address is valid (logged) or the file could not be written.
  bool SendStartupMail(const WideStringArray& lines);
  bool SendStartupWarningMail(const WideStringArray& lines);
  // The start-up mail of a pass (run routine, after the worker threads started): the warning
  // when startupWarning is set and "SendStartupWarn" is on; else the notice in the first pass
  // with "SendStartup", or in any pass with "SendStartupAlways". Then the server log stops
  // collecting and its collected lines are dropped. Returns 2 (warning), 1 (notice) or 0 (none
  // sent).
  int SendPassStartupMail(bool firstPass);
  // The confirmations of an add (kind 1) or delete (kind 0) request on a list's feed address,
  // done (outcome non-zero) or not: logged, then a mail from generatedMailSender to the requester
  // with the outcome line ("<ADDRESS>" filled), priority 3, lifetime "SMTPOutboundNormalExpire".
  // The bad-recipient form adds an empty line and the extra lines. True when written and queued.
  bool SendWhiteListConfirmation(const EnvelopeRecipient& requester, const SharedString& address,
                                 int kind, int outcome, int& threadNumber);
  bool SendBlackListConfirmation(const EnvelopeRecipient& requester, const SharedString& address,
                                 int kind, int outcome, int& threadNumber);
  bool SendBadRecipientConfirmation(const EnvelopeRecipient& requester, const SharedString& address,
                                    int kind, int outcome, int& threadNumber,
                                    const StringArray& extraLines);
  // Writes a generated mail into "MSG-OUT" (WriteMessageFile with versionText, the machine name
  // and writer option word 0). True with pathOut set; on false no file is left and pathOut is
  // empty.
  [[nodiscard]] bool WriteGeneratedMail(const MailMessage& message, SharedString& pathOut);
  // Writes the control file of a prepared generated message for "MSG-OUT" and queues it
  // (QueueForDelivery); a control file that cannot be written here is written again there.
  void QueueGeneratedMessage(SpoolMessage& message);

  // ==== end of the notification block ====

  // ==== Priority, per-user settings and header rules (pipeline/gateway_rules.cpp) ====
  // Each only reads the configuration and the rule lists, which are filled before the worker
  // threads start: any thread.

  // The queue priority (1 highest .. 5 lowest) of a received message of size bytes whose current
  // priority is current. The first that applies decides: the sender, a recipient, the peer's
  // address or its host name on a "SMTPPriorityHigh..." list gives 1; on a "SMTPPriorityLow..."
  // list 5; current 5, the null sender, or 10 or more recipients give 5. Otherwise current (taken
  // as 3 when outside 1..5) goes one step lower with 3 to 9 recipients, then one step higher
  // below 30720 bytes, one step lower above 307200 bytes, and to 5 above 1048576 bytes.
  int32_t ComputePriority(int32_t current, uint32_t size, const SpoolMessage& message) const;
  // The "InboundSizeLimitUser"/"InboundUserSizeLimit" number of the first entry matching the
  // recipient's address; 0 when none does.
  int32_t FindUserSizeLimit(const EnvelopeRecipient& recipient) const;
  // The "InboundUserSpamFolder" value of the first recipient, in list order, that has one (each
  // recipient's first matching entry); empty when none has.
  SharedString FindUserSpamFolder(const RecipientArray& recipients) const;
  // Appends the "InboundUserAction" values of every matching entry of every recipient, in order
  // (duplicates kept). True when any value was appended.
  bool CollectUserActions(const RecipientArray& recipients, StringArray& listOut) const;
  // The same for "InboundUserNDRFrom".
  bool CollectUserNdrSenders(const RecipientArray& recipients, StringArray& listOut) const;
  // For each recipient in order, its first "InboundUserMarkSubject" value "reason pattern:mark":
  // when reason (a block reason's keyword such as "spf" or "bayes") matches the reason pattern
  // (wildcards, case ignored), markOut receives the mark and the result is true. A value without
  // ':' is passed over. False when no recipient gives a mark (markOut untouched).
  bool FindUserSubjectMark(const RecipientArray& recipients, const SharedString& reason,
                           SharedString& markOut) const;
  // Appends, in rule order, the header text of every rule whose sender pattern is blank or
  // matches the envelope sender and whose recipient pattern is blank or matches a recipient; a
  // rule with a non-blank stop mark ends the scan after its own text. The four lists are one
  // HeaderRules table. True when listOut is not empty afterwards.
  bool CollectHeaderRules(const SpoolMessage& message, const StringArray& senderPatterns,
                          const StringArray& recipientPatterns, const StringArray& stopMarks,
                          const StringArray& headerTexts, StringArray& listOut) const;
  // ==== end of the priority and per-user block ====

  // ==== Recipient classification, relay rules, address translation, queueing for delivery ====
  // (delivery/recipient_classes.cpp, delivery/address_translation.cpp,
  // delivery/delivery_queueing.cpp). Every operation may be called from any thread; none
  // writes to disk except the queueing, which writes control files through the queue managers.
  //
  // The peer host names handed to the host tests (IsExchangeHost, IsListedInternalHost,
  // IsRelayAllowed, IsRelayAllowedByRule) must be names that resolve back to the peer's address;
  // a caller without such a name passes the address text. A PTR record alone is chosen by
  // whoever owns the peer's address block and would otherwise make any host the internal server.

  // True when the peer is the internal mail server: 127.0.0.1 or ::1 (always); not for the name
  // "localhost" at another address; the name or the address text equal to "ExchHost"; the name,
  // or else the address text, an entry of "ExchHostAlias" (ASCII case ignored throughout).
  bool IsExchangeHost(const IpAddress& address, const SharedString& hostName) const;
  // True when the name, or else the address text, is the host of an "ExchStaticRoute" entry.
  bool IsListedInternalHost(const IpAddress& address, const SharedString& hostName) const;
  // True when the address's domain (split on first use) is an "ExchInboundDomain" entry, or,
  // with "ExchInboundSubDomain", a sub-domain of one ("x.D" of "D") that is not itself the domain
  // of an "SMTPStaticRoute" or "ExchStaticRoute" entry.
  bool IsInboundDomain(EnvelopeRecipient& address) const;
  // IsInboundDomain (tested), and the internal routes send the domains of both addresses to the
  // same host (DnsRouter::SameRoute of the "ExchStaticRoute" router).
  bool IsInboundDomainForSender(EnvelopeRecipient& tested, EnvelopeRecipient& other) const;
  // The same test against each address of others in turn; false for an empty list.
  bool IsInboundDomainForAnyOf(EnvelopeRecipient& tested, const RecipientArray& others) const;
  // IsInboundDomain, and the domain has no "ExchStaticRoute" entry of its own: the recipient is
  // delivered to the internal mail server (with such an entry, through that route instead).
  bool IsInternalDelivery(EnvelopeRecipient& recipient) const;
  // True when the peer may relay: its address in "SMTPRelayAllowIP", its name matching
  // "SMTPRelayAllowHost", or IsRelayAllowedByRule.
  bool IsRelayAllowed(const EnvelopeRecipient& sender, const IpAddress& address,
                      const SharedString& hostName) const;
  // True at the first "SMTPRelayAllowRule" rule (configuration order) whose sender pattern
  // matches the sender's address, whose host pattern matches the name and whose network holds
  // the address; a blank or "*" pattern matches everything, an unparsable network nothing.
  bool IsRelayAllowedByRule(const EnvelopeRecipient& sender, const IpAddress& address,
                            const SharedString& hostName) const;
  // Fills targets (appended to; cleared before the second try) with one target per address of
  // "ExchHost" and then of each "ExchHostAlias" entry, at "ExchOutboundPort", IPv6 addresses
  // only with "OutboundExchIPv6". When the main router's resolution fails, the system resolver
  // is asked once more. Returns 0, or the status of the last try (108 when no name resolved).
  [[nodiscard]] int GetExchangeHosts(DeliveryTargetArray& targets);
  // The name of the gateway in HELO/EHLO, Received lines and generated mails: the host name of
  // the first SMTP listener entry when there is one, else the machine name.
  SharedString GetMachineName() const;
  // True with the host name and the first address of the first SMTP listener entry; false
  // (outputs untouched) without listener entries.
  bool GetFirstListenerIdentity(SharedString& hostNameOut, IpAddress& addressOut) const;
  // Sets the smart-host-error or internal-server-error flag under the gateway lock. False when
  // its key ("InboundSMTPAutoDisableOnSmartHostError", "...OnExchHostError") is off or the flag
  // already had that value; true when it changed.
  bool SetSmartHostDown(bool down);
  bool SetExchangeDown(bool down);
  // Counts one delivery of a message queued at queueTime, and whether it waited more than
  // "OutboundSMTPRate2", or else more than "OutboundSMTPRate1" seconds. No lock (monitoring).
  void RecordDeliveryDelay(StampSeconds queueTime);
  // True when the host failed a BDAT transfer no longer than "OutboundSMTPAutoDisableBDATTTL"
  // seconds ago (at any time when that is 0).
  bool IsBdatAutoDisabled(const SharedString& host);

  // The alias entries on a received message's recipients: false at once without alias entries,
  // else AliasTable::ExpandRecipients (translated filled when true).
  bool TranslateRecipients(const RecipientArray& recipients, RecipientArray& translated) const;
  // The rename maps on one recipient (in place): domain map and domain-to-address map, and the
  // user map only for an address that lies in an inbound domain after the domain renaming.
  // True when the address changed.
  bool TranslateRecipient(EnvelopeRecipient& recipient) const;
  // With "SMTPAddressFaxTranslation" and a fax domain: a local part "IMCEAFAX-" + encoded text
  // becomes the number it holds ("+" and digits, decoded from "+XX" escapes, the part before an
  // encoded "@" dropped) at "SMTPAddressFaxTranslationDomain". True when the address changed.
  bool TranslateFaxAddress(EnvelopeRecipient& recipient) const;

  // Queues a generated message, or one found in "MSG-OUT" at a start, whose files are in
  // "MSG-OUT" and which no hand-off owns: PlanDelivery, then QueueDeliveryPlan
  // (delivery/queue_manager.h), which writes the parts' control files (several parts through a
  // SpoolHandOff from the message itself) and queues them. A message without recipients, or whose
  // split or control files fail, is logged and stays in "MSG-OUT". With controlFileCurrent the
  // caller has just written the message's control file durably (direction 2) and it is not
  // written again unless queueing changes what it holds.
  void QueueForDelivery(SpoolMessage& message, bool controlFileCurrent = false);
  // The one routing of a message to the queues, appended to planOut without writing any control
  // file: one recipient, or all of one kind (internal delivery or not), as one message; a mix
  // split into one copy per recipient (the first keeping the message's file, every further one a
  // copy in "MSG-OUT"); an internal one to the internal server's queue of its priority
  // (QueueManager::PlanForExchange), any other by queue key (QueueManager::PlanForInternet), by
  // the sender (QueueBySender set) when a "FromStaticRoute" entry matches the sender and the
  // recipient's domain has no static route of its own. Used by QueueForDelivery and by the
  // hand-offs, which write the parts' control files themselves. Returns 0, kStatusNoSendTo
  // without recipients, or a failed copy's status (the copies made for this message are deleted
  // again, planOut as before).
  [[nodiscard]] int PlanDelivery(const SpoolMessage& message, DeliveryPlan& planOut);
  // Lifetime in seconds of a message to recipients: "SMTPOutboundNormalExpire" when one lies
  // outside the inbound domains (for a notification at most "SMTPOutboundDSNExpire"), else
  // "ExchOutboundNormalExpire".
  uint32_t GetQueueExpiry(const RecipientArray& recipients, bool isNotification) const;

  // Writes the log-file mail (WriteLogFileMail), prepares its spool message with the lifetime
  // of GetQueueExpiry and priority 1, logs "Logfile sent to" and queues it. False when no mail
  // was written.
  bool SendLogFileMail(int& threadNumber, const SharedString& address);

  // ==== end of the classification and queueing block ====

  // ==== Delivery to the internal mail server (delivery/exchange_delivery.cpp) ====

  // With "OutboundExchAuth": userOut = "OutboundExchAuthUser", passwordOut =
  // "OutboundExchAuthPassword" with trailing blanks removed and unscrambled with the AUTH
  // password key; true. Without it false, both untouched. The password is never logged; the
  // caller wipes it after use. Any thread.
  bool GetExchangeAuth(SharedString& userOut, SharedString& passwordOut) const;

  // ==== end of the internal-server delivery block ====

  // ==== Delivery to the Internet (delivery/outbound_delivery.cpp) ====

  // With "OutboundSMTPAuth": userOut = "OutboundSMTPAuthUser", passwordOut =
  // "OutboundSMTPAuthPassword" with trailing blanks removed and unscrambled with the AUTH password
  // key; true. Without it false, both untouched. Never logged; the caller wipes the password.
  bool GetOutboundSmtpAuth(SharedString& userOut, SharedString& passwordOut) const;
  // (The dial-up link taken by OpenOutboundLink goes back through CloseDialUpAfterKeepOpen, in the
  // listener block below.)

  // ==== end of the Internet delivery block ====

  // ==== SMTP policy: connection, sender and recipient policy, recipient verification, AUTH ====
  // (smtpserver/sender_policy.cpp, smtpserver/recipient_policy.cpp,
  // smtpserver/recipient_verification.cpp, smtpserver/auth_verification.cpp). Session threads,
  // many at once; the caches lock themselves, the configuration is only read.

  // The MAIL FROM pass: 0 (take mail from this peer and sender) or the refusal status (67, 69,
  // 70, 71, 72 to 76, 78, 83, 87). Exclusions first (internal server, local peers, own MX, AUTH,
  // relay permission, the global exclusion lists, the DNS white list), then the blocking data
  // file, the TLS requirement, blank sender, reverse name, DNS block lists, country, HELO name,
  // sender domain, sender callback and throttling, each behind its switch.
  [[nodiscard]] int CheckConnectionAndSender(SpoolMessage& message, EnvelopeRecipient& sender,
                                             int threadNumber);
  // True when the sender's domain is a "InboundSMTPTLSReqired"/"InboundSMTPTLSRequired" entry,
  // the peer is listed by "InboundSMTPTLSRequiredIP"/"...Host", or the message is authenticated
  // with "InboundSMTPTLSRequiredAuthUsers".
  bool IsTlsRequired(const SpoolMessage& message, EnvelopeRecipient& sender) const;
  // True when the peer address text was recorded in the greet-delay cache within
  // "InboundSMTPGreetDelayCacheTTL" seconds ("InboundSMTPGreetDelayCache" on).
  bool IsInGreetDelayCache(const IpAddress& address);
  // True when the sender's own mail host refuses the sender permanently (60) as a recipient of
  // MAIL FROM:<>, or when the domain has no usable mail host (96, 105, 107; not cached). False
  // for a blank sender, an inbound domain, an "OutboundSMTPTLSReqired"/"...Required" domain and
  // every other outcome. The verdict is cached ("InboundBlockCABACache").
  bool VerifySenderByCallback(EnvelopeRecipient& sender, int threadNumber);
  // The RCPT TO decision: 0 or 66, 77, 81, 84, 88 (relay permission first, then own domains
  // with recipient verification, then the per-recipient blocks and throttling).
  [[nodiscard]] int CheckRecipientPolicy(SpoolMessage& message, EnvelopeRecipient& recipient,
                                         int threadNumber);
  // False only when the recipient of an inbound domain is known not to exist (user-address
  // table, or the cached or fresh answer of the internal server or the query program).
  bool VerifyInboundRecipient(const SpoolMessage& message, EnvelopeRecipient& recipient,
                              int threadNumber);
  // The query program's answer for the address: 1 exists, 2 does not, 3 undecided (not run, no
  // matching exit code, an address holding CR, LF or NUL).
  int QueryRecipientByProgram(const SharedString& address, int threadNumber, bool verboseAllowed);
  // The internal mail server's answer for the address, asked with RCPT TO at the first host of
  // the domain's internal route ("ExchStaticRoute"), else of GetExchangeHosts: 1 accepted, 2
  // refused permanently, 3 undecided (no host, no connection, a temporary refusal, an address
  // holding CR, LF or NUL).
  int QueryRecipientAtInternalServer(const SharedString& address, int threadNumber);
  // The start-up test of the query source: sets or clears recipientQuery, sets startupWarning
  // when the test fails. Run routine's thread.
  void TestRecipientQuery();
  // 1 when the AUTH credentials are accepted by the configured account, the local account check,
  // the internal mail server (a password only) or the AUTH program (in that order, each behind
  // its switch), else 0.
  int CheckAuthCredentials(const SharedString& peerText, const HostAddresses& peer,
                           AuthMechanism mechanism, const SharedString& challenge,
                           const SharedString& user, const SharedString& secret, int threadNumber);
  // The configured account "InboundSMTPAuthUser"/"InboundSMTPAuthPassword" (scrambled with the
  // AUTH key): the password for PLAIN and LOGIN (compared byte for byte in constant time), the
  // HMAC-MD5 hex digest of the challenge for CRAM-MD5 (hex case ignored). A blank stored password
  // accepts nobody.
  bool CheckConfiguredAuthUser(AuthMechanism mechanism, const SharedString& challenge,
                               const SharedString& user, const SharedString& secret) const;
  // Start-up check of the AUTH settings: with "InboundSMTPAuth" on, a configured user and a blank
  // password, logs a warning, sets startupWarning and returns false; else true.
  bool CheckAuthSettings();

  // ==== end of the SMTP policy block ====

  // ==== SMTP listeners, their sessions' answers, listener identities, TLS set-up, dial-up ====
  // (smtpserver/inbound_session_callbacks.cpp, smtpserver/tls_contexts.cpp,
  // gateway/listener_start.cpp, gateway/dial_up_release.cpp)

  // Whether a message of size bytes may be taken on a connection of the side: a size of 0 and
  // everything with "InboundSizeLimitTransCheck" off is allowed; else the limit is
  // largestAdmittedSize with per-user size limits (inboundUserSizes), otherwise "OutboundSizeLimit"
  // (from the internal side) or "InboundSizeLimit"; a limit of 0 allows everything. Any thread.
  bool IsSizeAllowed(uint32_t size, bool fromInternal) const;
  // The host name a listener announces: a non-blank host name; else the name of a usable NAT
  // address by reverse lookup through the main router (the local host entry's name when that
  // name is blank); else, for an any-address, the local host entry's name; else the name the
  // local host entry holds for the address, or its name. Run routine's thread.
  SharedString ListenerHostName(const SharedString& address, const SharedString& hostName,
                                const SharedString& natAddress);
  // Records the listener's identity (a specific address with its host name, once per address and
  // name ignoring case) and hands the addresses that mean this host (every local address for an
  // any-address, else the address; and a valid, specific NAT address) to the main and the
  // domain route router. Run routine's thread, before the listener starts.
  void AddListenerIdentity(const SharedString& address, const SharedString& hostName,
                           const SharedString& natAddress);
  // Starts one listener per usable listen entry of "SMTPIPAddress" and "SMTPIPAddress2" (step 5
  // of StartWorkerThreads); each is started with a wait for its ready signal. Returns the number
  // of listeners started.
  uint32_t StartSmtpListeners(bool ipv6Allowed);
  // The TLS contexts at start-up: the server context with "InboundESMTPTLS", the client contexts
  // with "OutboundESMTPTLS" (once more without a CA file when that fails). With "Verbose" every
  // failure is logged and sets reportedOut and startupWarning; without it nothing is logged.
  void InitTlsContexts(int32_t& reportedOut);
  // A server certificate or key file: in the S/MIME key folder when that file exists, else the
  // name resolved like a program path.
  SharedString ResolveServerTlsFile(const SharedString& name) const;
  // The CA file: in the S/MIME certificate folder when that file exists, else resolved like a
  // program path; empty for a blank name.
  SharedString ResolveCaCertificateFile(const SharedString& name) const;
  // Gives a use of the dial-up link back after "DialUpOutboundKeepOpen" seconds (one-second
  // sleeps that end on a stop). 0 without a dial-up object, when the line was hung up or is
  // left to other users (logged with "Verbose"); else the dial-up error code. Any thread, each
  // with its own use record.
  [[nodiscard]] int CloseDialUpAfterKeepOpen(DialUpUse& use, uint32_t threadNumber);

  // ==== end of the listener block ====

  // ==== Sender SPF checks and auto-blocked addresses ====
  // (senderchecks/sender_spf.cpp, senderchecks/auto_blocked_ips.cpp). Session and processing
  // threads, many at once: the tables lock themselves, settings are read anew on every call.

  // True for a loopback or private address, one of the listeners' own addresses (registered
  // with mainRouter) or an address in internalNetworks (the own MX hosts and "InboundDomainMX").
  bool IsInternalAddress(const IpAddress& address) const;
  // The SPF result of domain (lower case) for the host's first address: 9 for a blank domain;
  // without SpfSkipExclusions also 9, with the outputs untouched and nothing asked, for an
  // internal address, one in excludedNetworks or a host name matching excludedHosts. Otherwise
  // the cached result or SpfCheck on mainRouter (stored in the cache); commentOut receives the
  // "Received-SPF:" comment naming identity and addressTextOut the address text. options may be
  // null (no options).
  SpfResult EvaluateSpf(const SharedString& domain, const HostAddresses& host,
                        const IpNetworkArray& excludedNetworks, const StringArray& excludedHosts,
                        const SharedString& defaultRecord, uint32_t threadNumber,
                        SharedString& commentOut, const SharedString& identity,
                        SharedString& addressTextOut, const SpfOptions* options);
  // With "InboundSPFCache": true with the result stored under the key of domain, host and
  // options within "InboundSPFCacheTTL" seconds (0: any age). False otherwise (resultOut kept).
  bool LookupSpfCache(const SharedString& domain, const HostAddresses& host, SpfResult& resultOut,
                      SpfOptions options);
  // With "InboundSPFCache": stores the result under the key with the time now, replacing an
  // older one. Nothing otherwise.
  void StoreSpfCache(const SharedString& domain, const HostAddresses& host, SpfResult result,
                     SpfOptions options);
  // The blocking SPF check of the sender for the hosts (the client first, then the header hosts
  // with "InboundSPFIPHeader"): 3 or 4 at the first host giving it, 5 and 2 when their blocking
  // switch is on, else 9 (also without DNS servers and for the null sender with
  // "InboundBlockSPFOmitNullSender"). The null sender is evaluated by the HELO name's base
  // domain. identityOut receives the sender address (the HELO name for the null sender);
  // commentOut and addressTextOut the texts of the last host evaluated.
  int CheckSenderSpf(const HostAddressesArray& hosts, EnvelopeRecipient& sender,
                     const SharedString& heloName, uint32_t threadNumber, SharedString& commentOut,
                     SharedString& identityOut, SharedString& addressTextOut);
  // The SPF-pass exclusion: 3 or 4 at the first host giving it, else 9 (also for the null
  // sender). The default record is never used; header hosts with "InboundExclSPFIPHeader".
  int CheckSenderSpfForExclusion(const HostAddressesArray& hosts, EnvelopeRecipient& sender,
                                 const SharedString& heloName, uint32_t threadNumber,
                                 SharedString& commentOut, SharedString& identityOut,
                                 SharedString& addressTextOut);
  // The SPF result of domain for host for the phishing and backscatter tests: no exclusions, no
  // default record, traced with "VerbosePhi"; 9 without DNS servers.
  SpfResult EvaluatePhishingSpf(HostAddresses host, SharedString domain, uint32_t threadNumber);
  // True when the address is not internal, its text is in autoBlockIpTable within
  // "InboundBlockABIPTTL" seconds and its count reached "InboundBlockABIPThreshold".
  bool IsAutoBlockedIp(const IpAddress& address);
  // Counts one offence of the address with the time now; nothing for an internal address.
  void CountAutoBlockIpHit(const IpAddress& address);

  // ==== end of the sender SPF block ====

  // ==== DNS zone-group self-tests (senderchecks/dns_self_tests.cpp) ====
  // Run routine's thread at start-up, then the housekeeping thread with the ready flag cleared.
  // Problems are logged and set startupWarning; nothing fails.

  // Tests the zone groups of the entries (each cut at ',' into a group; an entry without a zone
  // is skipped): an IP group must list 127.0.0.2 (::FFFF:7F00:2 when its first zone has the IPv6
  // bit) and not a documentation address; a domain group must list "test.example", "test" or
  // 127.0.0.2 and not "invalid". ipOut and domainOut receive the groups that passed (with
  // "SLSCheck" off every group, untested); their locks are held for the whole run. After 120
  // seconds the remaining groups are left out. surblTexts chooses the "SURBL" result lines.
  void TestZoneGroups(const StringArray& ipEntries, const StringArray& domainEntries,
                      bool surblTexts, TextRowArray& ipOut, TextRowArray& domainOut);
  // With "InboundBlockSLS": "SLS" and "SLSDom" into the block-list groups.
  void CheckDomainBlockListServices();
  // With "InboundExclSLS" or "InboundExclDNSWL": "ExclSLSIP" and "ExclSLSDom" (with
  // "InboundExclSLS") and the "DNSWLZone" zone (with "InboundExclDNSWL") into the exclusion
  // groups.
  void CheckExclusionListServices();
  // With "InboundBlockSURBL": "SURBL", or "SURBLDefaultZone" when that list is empty, into the
  // URI list groups.
  void CheckSurblServices();

  // ==== end of the DNS zone-group self-tests ====

  // ==== DNS white list, URI lists, SenderBase and country ====
  // (senderchecks/dns_white_list.cpp, senderchecks/reputation_services.cpp). Session and
  // processing threads, many at once: the group lists are copied under their locks and no lock
  // is held during DNS questions; the caches lock themselves; the availability flags are
  // written only by the service tests (run routine's thread, then the housekeeping thread).
  // None of the checks writes a log line or reports an error: a DNS failure is "not listed".

  // True when the host's first address is white-listed by an active exclusion IP group
  // (zoneTables kExclIpGroups). Local and private addresses and hosts without an address are
  // never asked. The group of the "DNSWLZone" zone alone, with "InboundExclDNSWL", white-lists
  // by the category and trust octets of its answer ("InboundExclDNSWLCategory",
  // "InboundExclDNSWLTrust"); any other group when every zone lists the address. Results are kept
  // in the block-list cache under the address text + "EI" (3 white-listed, 4 not).
  bool IsIpOnDnsWhiteList(const HostAddresses& host);
  // True when an active URI list group (zoneTables kSurblGroups) lists the name: a reduced host
  // name asked as name + "." + zone, or, with isAddress, an address text asked reversed (a text
  // that does not parse is not listed). infoOut receives the zones of the listing group, or, for
  // a positive answer from the cache (which keeps no zones), the localized "URI block list
  // (cached result)". Results are kept in the URI list cache under the
  // name (1 listed, 2 not); a cached positive counts only with "InboundSLSCachePos".
  bool CheckSurbl(const SharedString& name, bool isAddress, SharedString& infoOut);

  // The TXT strings of the SenderBase zone ("InboundBlockSEBAZone") for the address, asked as the
  // reversed address (255.255.255.255 for an address of no family) through the main router.
  // False without a query while the service is not available; true when at least one string
  // came back (handed on as received).
  bool QuerySenderBase(const IpAddress& address, StringArray& answersOut);
  // The country code of an IPv4 address from the country zone ("InboundBlockCTYZone"): one A
  // question for the reversed address + "." + zone; see CountryCodeFromAnswer. False for IPv6 and
  // addresses of no family (no question), a failed question and an answer that carries no code.
  bool LookupCountry(const IpAddress& address, SharedString& codeOut);
  // The service tests: SenderBase with "InboundBlockSEBA" (asks 127.0.0.2), the country service
  // with "InboundBlockCTYCountry" entries (asks 127.0.0.2, expects "zz"). Each sets its
  // availability flag; with "SLSCheck" off the service is used untested. A failed test or an
  // empty zone setting sets startupWarning; with "Verbose" the result line is logged.
  void CheckSenderBaseService();
  void CheckCountryService();

  // ==== end of the DNS white list, URI list, SenderBase and country block ====

  // ==== Checksum service (classifiers/checksum_service.cpp) ====
  // Reports the message to the checksum server "OutboundCCSIP" (an address, or a name resolved
  // through mainRouter) at the probed port and version, over UDP: the record of the sender's IPv4
  // value, the recipient count, the 16 bytes at digest, the test and address-report flags and the
  // mode "InboundBlockCCSThreshold". Mode 3 only sends. Otherwise one answer is awaited; a valid
  // one sets resultOut: 1 listed, 0 not listed, "InboundBlockCCX" for an address-only listing.
  // Returns 0 when the exchange succeeded, else the transport code (3 without a server set).
  // Any thread; each call has its own socket.
  int QueryChecksumService(const IpAddress& sender, uint16_t recipientCount, const uint8_t* digest,
                           bool test, bool reportAddress, int32_t& resultOut);
  // The probe (with "InboundBlockCCS"): test requests on the ports "OutboundCCSPort", 53, 12178
  // with the versions "OutboundCCSVerMin" to "OutboundCCSVerMax"; the first answered pair is
  // stored in serviceStates with the available flag. Stops after a pass once 120 seconds have
  // passed; not available sets startupWarning. Result line with "Verbose".
  void CheckChecksumService();
  // The checksum-service listeners (classifiers/checksum_listener.cpp), with "InboundCCS": one on
  // "InboundCCSIPAddress" and "InboundCCSPort" and, when that thread started, a second on the
  // same address and port 12178, each started with a wait for its ready signal. Returns the
  // number of threads started. Run routine's thread.
  uint32_t StartChecksumServiceListeners();
  // Queues a reported address that was new to checksumServiceList for "CCX-A.dat"; not once
  // the queue holds as many addresses as the list has slots. Any thread.
  void QueueCcxAddress(const IpAddress& address);
  // Appends the queued addresses to "CCX-A.dat" in the program folder (created when missing),
  // one CR LF line each (IpAddress::ToText), and syncs the file. Addresses that did not reach
  // the disk go back to the front of the queue for the next call. Returns true when the queue
  // was empty or every line was written and synced. Housekeeping thread and the destructor.
  bool WriteCcxAddressFile();

  // ==== Auto white list peer (gateway/auto_white_list.cpp) ====
  // With "InboundAWLSelfCheck": true when the peer "OutboundAWLIP" is this gateway, by the first
  // address of one of localHost's entries or by one of its names (ASCII case ignored). Worked
  // out anew on every call.
  bool IsAwlPeerSelf() const;
  // With "SLSCheck", the peer flag and UDP: tells the peer to add the test address, asks for it
  // and keeps the peer flag only when the peer confirms it; logs the outcome with "Verbose".
  void CheckWhiteListPeers();

  // ==== Reception hand-off, processing dispatch and spool reload ====
  // (pipeline/processing_dispatch.cpp, pipeline/spool_reload.cpp). The waiting lists lock
  // themselves; the running counts change only atomically; the maxima and the serialize flag are
  // fixed while the object lives.

  // Takes a message stored in "MSG-IN" with its control file. sessionThread 0 (the start-up
  // rescan): only puts the message into the inbound waiting list when a recipient lies in an
  // inbound domain, else into the outbound one. Otherwise: echo handling, alias translation
  // (each rewrites the control file), a split by side of the gateway, then
  // DispatchForProcessing for each part. Afterwards the message is in a waiting list, held by a
  // started worker, or (after a logged failure) only in "MSG-IN". Any thread.
  void AcceptReceivedMessage(SpoolMessage& message, int sessionThread);
  // Places one message whose recipients lie on one side: split per recipient when the side's
  // per-user rules ask for it (each copy's control file written), then each part into its
  // waiting list (when that is not empty or its workers are at the maximum) or to a new worker.
  void DispatchForProcessing(SpoolMessage& message, int sessionThread);
  // Copy out and remove the first message of the inbound or outbound waiting list; false when
  // the list is empty. The workers call them after each message.
  bool TakeNextInboundMessage(SpoolMessage& messageOut);
  bool TakeNextOutboundMessage(SpoolMessage& messageOut);
  // Creates a worker of the direction holding a copy of the message, sets its wait for the
  // session thread (serialize flag on, no worker of the direction running, its list empty and
  // exactly one session of the direction open), counts it as running and starts it. A worker
  // that cannot be started is logged, its count given back and the message put at the front of
  // the direction's waiting list. Returns true when the worker was started.
  bool StartProcessingWorker(const SpoolMessage& message, int sessionThread, bool inbound);
  // True at the first recipient, in list order, that lies in an inbound domain.
  bool HasInboundRecipient(const RecipientArray& recipients) const;
  // Whether a message of more than one recipient is split into one copy per recipient before
  // inbound ("InboundDuplicateForEachSendTo", a per-user attachment, subject or text rule for a
  // recipient) or outbound processing (the same outbound switches, a sender under the
  // bad-recipient check, an S/MIME signing or encryption rule selecting the message).
  bool NeedsInboundSplit(const SpoolMessage& message) const;
  bool NeedsOutboundSplit(const SpoolMessage& message) const;
  // True when a recipient's address equals an "SMTPEchoAddress" entry (ASCII case and trailing
  // blanks ignored).
  bool HasEchoAddress(const RecipientArray& recipients) const;
  // Once a second from the housekeeping thread, while the gateway is ready: moves the messages of
  // scanRetryWaiting whose next scan is due to their waiting list, then starts workers for the
  // first waiting messages of each list while fewer than the maximum run.
  void StartQueuedProcessing();
  // Start-up rescans on the run routine's thread, after the worker threads are started: every
  // readable control file of "MSG-IN" with recipients goes to AcceptReceivedMessage (session 0);
  // every one of "MSG-OUT" gets its expiry (and a tag and queue time when it had none, which alone
  // are written back) and is queued for delivery. Unreadable ones are logged and left where they
  // are. Both end at a stop request.
  void ReloadInboundSpool();
  void ReloadOutboundSpool();

  // Starts a processing worker; null means ThreadBase::Start without waiting for its ready
  // signal. A test sets it to see a start that fails; set before any worker starts.
  std::function<int(ThreadBase& worker)> workerStarter;

  // ==== end of the processing dispatch block ====

  // The store of the current AppContext.
  static const ConfigStore& Config();

  // The first 18 (interval) and the next 18 (monitoring) counters.
  std::atomic<uint32_t>* IntervalCounters() { return &counters[kIntervalCounterFirst]; }

  std::atomic<uint32_t>* MrtgCounters() { return &counters[kMrtgCounterFirst]; }

  // ==== Counters, monitoring, worker threads, housekeeping and the outbound link ====
  // gateway/gateway_status.cpp, gateway/gateway_thread.cpp, gateway/outbound_link.cpp; the
  // counter rows are named in gateway/gateway_counters.h.

  // Adds amount to the interval and the monitoring counter of the row (0 to 17). Any thread.
  void CountEvent(int32_t row, uint32_t amount = 1);
  // Writes the status lines to "CONST-A.dat" and the connected hosts to "CONHO-A.dat" (program
  // folder, CR LF lines, each file rewritten whole) and logs both lists under the log's lock.
  // Returns false when a file could not be written (the lines are logged anyway).
  bool WriteStatusDump();
  // Draws the date, the time and the status row on the console screen, at most once per second
  // (nothing without a screen). Housekeeping thread.
  void DrawStatusLine();
  void DrawStatusLineOn(ConsoleScreen& screen);
  // Fills the 35 values of the MRTG request (the caller clears the record). Returns 1.
  uint32_t GetMrtgCounters(MonitoringCounterRecord& record) const;
  // The NAGIOS status line: "OK", "WARNING" or "CRITICAL", the error template for each value
  // that reached the limit of that state, then the info template. Returns 1.
  uint32_t BuildMonitorStatusReply(SharedString& textOut) const;
  // With "MsgLoop": the sender and recipient pairs of the loop-check table and the messages
  // counted for them; without it both stay unchanged.
  void GetMessageLoopStatistics(uint32_t& entriesOut, uint32_t& messagesOut);
  // 1 when no processing thread runs, both waiting lists are empty and no connection is open.
  uint32_t IsIdle() const;
  // Empties the 18 interval counters under the gateway lock.
  void ClearDailyCounters();
  // Empties the three delivery age counters.
  void ClearOutboundRateCounters();
  // Writes the server log's collected bytes, closes idle statistics files and list journals.
  void FlushFiles();
  // Starts the long-lived threads of a pass (connection type 0 to 3), the housekeeping thread
  // first. Returns false when the housekeeping thread could not be started (logged).
  bool StartWorkerThreads(int32_t connectionType);
  // Makes the outbound path usable: dials or joins the dial-up link, or wakes a router up.
  // Returns 0 when the path may be used, else the dial-up error code.
  int OpenOutboundLink(DialUpUse& useOut, uint32_t threadNumber, bool virtualUse);
  // 1 when the gateway has a dial-up connection and it reports itself connected.
  uint32_t IsDialUpConnected();
  // Sends echo requests to "WakeUpRouterIPAddress" (or the first smart host) for up to seconds,
  // until one is answered. Without a target it logs that once and sends nothing.
  void WakeUpRouter(uint32_t seconds);

  StampSeconds lastStatusDraw = 0; // housekeeping thread only
  std::atomic<int32_t> wakeUpTargetWarned{0};

  // ---- Members in construction order ----

  DailyLogFile serverLog;
  std::unique_ptr<DialUpConnection> dialUp; // null unless "DialUpOutbound"
  uint32_t verbose = 0;
  uint32_t serializeThreads = 0;
  std::atomic<int32_t> diskFull{0};
  // The free bytes of the program folder's file system at the last disk check (CheckDiskSpace).
  std::atomic<uint64_t> diskFreeBytes{0};
  std::atomic<int32_t> ownPeer{0};
  std::atomic<int32_t> selfCheckDone{0};
  ThreadRegistry threads;
  CalendarDate startDate;
  TimeOfDay startTime;
  std::atomic<uint64_t> generatedNameCounter{0};
  std::array<std::atomic<uint32_t>, kGatewayCounterCount> counters{};
  // Messages the processing workers have run through their checks in this pass, and the thread
  // CPU time that took (reading "MSG-IN" until the received files are removed after the hand-off
  // to delivery): inbound first, then outbound. Of that time, the part from the start of the
  // hand-off on (writing into "MSG-OUT", the control file, queueing, removing the received files),
  // which both workers mark. Logged when the pass stops.
  std::array<std::atomic<uint64_t>, 2> processedMessages{};
  // Shared by the processing workers; a message found at a start with an attempt file is
  // processed alone (pipeline/processing_common.cpp).
  IsolationGate processingGate;
  std::array<std::atomic<uint64_t>, 2> processingCpuMicroseconds{};
  std::array<std::atomic<uint64_t>, 2> handOffCpuMicroseconds{};
  uint32_t inboundThreadLimit = 0;
  uint32_t outboundThreadLimit = 0;
  uint32_t inboundWatermark = 0;
  uint32_t outboundWatermark = 0;
  // Queue display (Internet, internal), statistics dump, deliver now (Internet, internal).
  std::array<std::atomic<int32_t>, 5> requests{};
  std::atomic<int32_t> ready{0};
  std::atomic<int32_t> startupWarning{0};
  MessageLoopEntryArray loopCheckTable; // lockable
  DigestTable spfCache;                 // "SPFC-B.dat"
  HostEntry localHost;
  SharedString versionText;
  SharedString machineName;
  SharedString localHostText;
  std::atomic<int32_t> inboundDisabledBySmartHost{0};
  std::atomic<int32_t> inboundDisabledByExchHost{0};
  // The slots of the SMTP connections of every listener, taken at accept (locks itself).
  ConnectionSlots smtpConnectionSlots;
  // The failed AUTH attempts per peer of every SMTP session (locks itself).
  AuthFailureTable smtpAuthFailures;
  uint32_t largestAdmittedSize = 0;
  BlockEntryTable blockEntries; // lockable
  // The folder syncs and control file removals after deliveries, run by the removal sync thread
  // of the pass (RemovalSyncThread); both queue managers hand theirs here.
  RemovalSyncs removalSyncs;
  QueueManager internetQueues;
  QueueManager internalQueues;
  SpoolMessageArray inboundWaiting;  // lockable
  SpoolMessageArray outboundWaiting; // lockable
  // Received messages of either direction whose processing waits until nextTry (the delayed
  // list): their virus scan could not run, their message file could not be opened at the moment,
  // storage or another resource ran out while they were read or checked, or their result could
  // not be handed to delivery; StartQueuedProcessing moves the due ones to their waiting list.
  // Filled through DelayReceivedMessage (pipeline/processing_private.h).
  SpoolMessageArray scanRetryWaiting; // lockable
  AliasTable aliasTable;
  DnsRouter mainRouter;
  DnsRouter domainRouter; // routes of the inbound domains ("ExchStaticRoute")
  DnsRouter senderRouter; // routes chosen by sender ("FromStaticRoute")
  Lock virusScannerLock;  // always created
  Lock approveActionLock; // created with "InboundApproveActionSerialize"
  Lock udmLock;           // created with "InboundBlockUDMSerialize"
  DailyCsvFile messageStatistic;
  DailyCsvFile spamStatistic;
  DailyCsvFile virusStatistic;
  DailyCsvFile sendStatistic;
  SharedString generatedMailSender;
  std::array<std::atomic<uint32_t>, 3> deliveryAgeCounters{};
  // Zone tables at the positions kSlsIpGroups .. kSurblGroups (senderchecks/zone_groups.h).
  std::array<TextRowArray, 5> zoneTables; // lockable
  DigestTable slsCache;                   // "SLSC-B.dat"
  DigestTable surblCache;                 // "SURC-B.dat"
  DigestTable autoBlockIpTable;           // "ABIP-B.dat"
  DigestTable senderBaseCache;            // "SEBC-B.dat"
  DigestTable cabaCache;
  DigestTable greetDelayCache;
  DigestTable checksumServiceList;     // "CCS-B.dat"
  IpAddressArray checksumExchangeList; // lockable
  // SenderBase, country and checksum service availability, checksum port, checksum protocol
  // version (positions kSenderBaseAvailable, kCountryServiceAvailable:
  // senderchecks/reputation_answers.h; the checksum service's: classifiers/checksum_service.h).
  std::array<std::atomic<int32_t>, 5> serviceStates{0, 0, 0, 0, 9};
  DigestTable badRecipientTable; // "BARE-B.dat"
  // Serialises the appends to the bad-recipient journal "BARE-A.dat" and its rewrite.
  Lock badRecipientJournalLock; // always created
  // On-access scanner present, on-demand scanner working (written by the start-up check).
  std::array<std::atomic<int32_t>, 2> virusScannerStates{};
  // Messages whose virus scan could not run, each counted at its first failure: inbound, outbound.
  std::array<std::atomic<uint32_t>, 2> scanFailedMessages{};
  BayesWordTables bayesTables;
  DigestList addressBlackList; // "AdrIBL-*.dat"
  DigestList autoWhiteList;    // "AdrOWL-*.dat"
  DigestTable awlNegativeCache;
  std::atomic<uint32_t> awlOn{0}; // cleared at run time by CheckWhiteListPeers
  uint32_t awlUdp = 0;
  uint32_t awlUdpPort = 0;
  SharedString awlPeers;
  DigestTable greyTripletTable; // "Grey-B.dat"
  DigestTable compliantIpCache; // "Grey-CIP.dat"
  // The built-in grey-listing exclusions (senderchecks/grey_listing.h), filled at start-up.
  IpNetworkArray greyExclNetworks; // lockable
  StringArray greyExclHostSuffixes;
  StringArray greyExclSenders;
  std::atomic<int32_t> userCacheUsable{0};
  DigestTable localAddressTable; // "DataUser-B.dat"
  uint32_t recipientQuery = 0;
  SharedString recipientQueryProgram;
  DigestTable recipientQueryCache;
  DigestTable bdatDisableCache;
  IpNetworkArray internalNetworks;       // lockable
  HostAddressesArray listenerIdentities; // lockable

  // The rule lists of the configuration, in member order.
  PatternWideRules inboundSubjectUser;
  PatternWideRules inboundTextUser;
  PatternWideRules inboundAttUser;
  PatternWideRules outboundSubjectUser;
  PatternWideRules outboundTextUser;
  PatternWideRules outboundAttUser;
  DisclaimerRules disclaimers;
  SmimeRules outboundSmimeSign;
  SmimeRules outboundSmimeCrypt;
  SmimeRules outboundSmimePolicy;
  SmimeRules inboundSmimeSign;
  SmimeRules inboundSmimeCrypt;
  SmimeRules inboundSmimePolicy;
  DkimRules dkimSign;
  StringArray removableMarks;
  PatternNumberRules inboundUserSizes;
  PatternTextRules inboundUserSpamFolders;
  PatternTextRules inboundUserActions;
  PatternTextRules inboundUserMarkSubjects;
  PatternTextRules inboundUserNdrFrom;
  PatternTextRules inboundBlockHeaders;
  HeaderRules inboundHeaders;
  HeaderRules outboundHeaders;
  HeaderRules outboundHeaderDeletes;
  WideStringArray awlExcludedSubjects;
  WideStringArray autoReplySubjects;
  RelayRules relayRules;

  LockFile dataLockFile; // "BRASKDTB.LCK"
  StringArray countryNames;
  SmimePaths smimePaths; // certificate, CA file, CRL, private-key and public-key folders
  SharedString dkimCertFolder;
  SharedString dkimKeyFolder;
  std::unique_ptr<DummyDataFile> dummyDataFile;
  std::unique_ptr<UserDataFile> userDataFile;
  std::unique_ptr<BlockDataFile> blockDataFile;
  std::unique_ptr<ConfDataFile> confDataFile;
  std::unique_ptr<AliasDataFile> aliasDataFile;
  WatchedFile userFileStamp;
  WatchedFile aliasFileStamp;
  WatchedFile blockFileStamp;
  WatchedFile confFileStamp;

private:
  void ConfigureServerLog(bool screenFlag, ConsoleWindow* window); // run_server.cpp
  void ApplyConstructionSettings();
  void ApplyRouterSettings();
  void ApplyRuleLists();
  void ConfigureStatistics();

  bool configurationApplied_ = false;
};

} // namespace brask
