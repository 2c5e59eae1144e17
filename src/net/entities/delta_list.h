// The body of a KV1 to KV4 frame: the updates and removals that turn one list of states into another.
#pragma once

#include "core/function_ref.h"
#include "net/entities/frame.h"
#include "net/entities/history.h"

#include <optional>

// Writes the changes from `base` to the frame, from entity `first` on, until one would take the message past
// `size_limit`; that one's number is returned. `result` receives the list that the client will then hold.
std::optional<int> EntityState_WriteChanges(sz_buffer_t& out, protocolversion_t protocol, const entity_frame_t& frame,
                                            std::span<const entity_state_t> base, int first, int size_limit,
                                            entityframe_record_t& result);

enum class entity_change_t { copied, updated, removed, removed_unknown };

// Reads changes up to `end_code`, and leaves `base` with them applied in `result`. Entries for entity 0, and those
// that are out of order or name an entity again, are read and dropped; but a removal may be followed by the entity's
// new state.
void EntityState_ReadChanges(const entity_input_t& input, std::span<const entity_state_t> base, int end_code,
                             entityframe_record_t& result, function_ref_t<void(int number, entity_change_t)> report);

// Makes the client's entities from `first` to before `end` what the record says: those it lacks go out of view.
void EntityState_ApplyRecord(const entity_input_t& input, const entityframe_record_t& record, int first, int end);
