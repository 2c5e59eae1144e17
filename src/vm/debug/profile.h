// Reports on where a program spends its work. Each clears what it reports.
#pragma once

inline constexpr int PRVM_PROFILE_ALL = 1 << 30;

enum class profile_order_t { own_work, with_callees };

// At most `count` functions, of those that did at least `minimum` work.
void PRVM_Profile(int count, int minimum, profile_order_t order = profile_order_t::own_work);
// The time taken by the functions that the engine called.
void PRVM_CallProfile();

void PRVM_InitProfiler();
