// Entities of the current machine. Their records, fields and private data never move.
#pragma once

#include "vm/values.h"

#include <new>

// ent[field] is a reference to a field; see prvm_words_t for those that a program may lack.
struct prvm_edict_t : prvm_words_t<prvm_field_t> {
    void* private_data = nullptr;
    const char* allocation_origin = nullptr; // only while the leak test is active
    int number = 0;
    bool free = false;
    double free_time = 0; // host_realtime

    prvm_edict_t() = default;
    prvm_edict_t(const prvm_edict_t&) = delete;
    prvm_edict_t& operator=(const prvm_edict_t&) = delete;

    operator prvm_entity_t() const { return {number}; }

    // T is what the host gave to PRVM_PrivateData.
    template <typename T>
    T& priv() const
    {
        return *static_cast<T*>(private_data);
    }
};

// What a host keeps beside each entity. It is constructed when the slot gets memory and destroyed with the machine;
// clearing it for each new use of the slot is for the host's init_edict_hook or free_edict_hook.
struct prvm_private_data_t {
    size_t size = 0;
    void (*construct)(void* data) = [](void*) {};
    void (*destroy)(void* data) = [](void*) {};
};

template <typename T>
constexpr prvm_private_data_t PRVM_PrivateData()
{
    return {sizeof(T), [](void* data) { new (data) T(); }, [](void* data) { static_cast<T*>(data)->~T(); }};
}

// A cleared entity: the first one that may be reused, or a new one.
prvm_edict_t& PRVM_ED_Alloc();
// Leaves the world and the reserved entities alone. The fields keep their values until the entity is reused.
void PRVM_ED_Free(prvm_edict_t& ent);
// Only sets the flag: no hook runs and the time it was freed stays.
void PRVM_ED_MarkFree(prvm_edict_t& ent);
// Zeroes the fields, marks the entity as in use and calls init_edict_hook.
void PRVM_ED_ClearEdict(prvm_edict_t& ent);
// A freed entity rests for a while, so that clients do not take its successor for it.
bool PRVM_ED_CanAlloc(const prvm_edict_t& ent);

// Gives memory to more entities, unless the limit has been reached.
void PRVM_MEM_IncreaseEdicts();
// Does so until entity `number` has memory; false when it lies beyond the limit.
bool PRVM_MEM_EnsureEdict(int number);
