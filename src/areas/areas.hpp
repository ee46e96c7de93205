/*
 * Builds the areas from a single Core and keeps them in one object. Most take only that core,
 * three are also handed sibling areas, and audit and update are default-constructed. The order of
 * the members is therefore part of the design.
 */
#pragma once
// Every area of the back end, each built on the core's narrow interface. The method table
// binds page-facing names to these members.
#include "areas/audit.hpp"
#include "areas/call_context.hpp"
#include "areas/call_logs.hpp"
#include "areas/callbacks.hpp"
#include "areas/calls.hpp"
#include "areas/case_reports.hpp"
#include "areas/chat.hpp"
#include "areas/chat_history.hpp"
#include "areas/exports.hpp"
#include "areas/incident_forms.hpp"
#include "areas/manual.hpp"
#include "areas/media.hpp"
#include "areas/org_settings.hpp"
#include "areas/profile.hpp"
#include "areas/queue.hpp"
#include "areas/update.hpp"

namespace qrv {

struct Areas {
  explicit Areas(Core& core)
      : queue(core),
        calls(core),
        media(core),
        orgSettings(core),
        incidentForms(core),
        callContext(core, incidentForms),
        callLogs(core, callContext, orgSettings),
        callbacks(core, callContext),
        caseReports(core),
        chat(core),
        chatHistory(core),
        profile(core),
        exports(core),
        manual(core) {}
  Areas(const Areas&) = delete;
  Areas& operator=(const Areas&) = delete;

  // Members are built in the order declared here, whatever the initialiser list says, and
  // destroyed in reverse: incidentForms must stay above callContext, and callContext and
  // orgSettings above callLogs and callbacks, which are handed them.
  Queue queue;
  Calls calls;
  Media media;
  OrgSettings orgSettings;
  IncidentForms incidentForms;
  CallContextArea callContext;
  CallLogs callLogs;
  Callbacks callbacks;
  CaseReports caseReports;
  Chat chat;
  ChatHistoryArea chatHistory;
  Profile profile;
  Exports exports;
  Manual manual;
  ClientAuditor audit;
  Update update;
};

}  // namespace qrv
