#pragma once

// The report archive: the choice of report kind, and the lists of a person's report files,
// current and history, by age, with moving into the history and deleting from it.

#include <string_view>

#include "host/context.h"

namespace corvane::archive {

void Archive_Respond(host::Context& ctx);

void ArchiveCurrent_UserEvent(host::Context& ctx, std::string_view event);
void ArchiveCurrent_OnSubmit(host::Context& ctx);
void ArchiveToday_UserEvent(host::Context& ctx, std::string_view event);
void ArchiveLast07_UserEvent(host::Context& ctx, std::string_view event);
void ArchiveLast07_OnSubmit(host::Context& ctx);
void ArchiveLast30_UserEvent(host::Context& ctx, std::string_view event);
void ArchiveLast30_OnSubmit(host::Context& ctx);
void ArchiveLast60_UserEvent(host::Context& ctx, std::string_view event);
void ArchiveLast60_OnSubmit(host::Context& ctx);
void ArchiveLast90_UserEvent(host::Context& ctx, std::string_view event);
void ArchiveLast90_OnSubmit(host::Context& ctx);
void ArchivePlus90_UserEvent(host::Context& ctx, std::string_view event);
void ArchivePlus90_OnSubmit(host::Context& ctx);

}  // namespace corvane::archive
