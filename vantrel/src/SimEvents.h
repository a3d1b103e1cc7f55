#pragma once

#include "Session.h"

namespace Vantrel::Sim {

// The configured timed events of a session (chassis lost, streams stopping, sensor
// faults and moves, helmet and slot changes, renames), run on its event thread.
void ScheduleTimedEvents(Session& session);
// The events scripted to follow a call of this operation ("on_request").
void ScheduleRequestedEvents(Session& session, const std::string& operation);
void ApplyTimedEvent(Session& session, const EventSpec& event);

// Resolves stream names, type names or "all" against the announced streams.
std::vector<uint32_t> ResolveStreams(Session& session, const std::vector<std::string>& names);

} // namespace Vantrel::Sim
