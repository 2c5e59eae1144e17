// The tables of a loaded program: statements, definitions and functions.
#pragma once

#include "vm/values.h"

inline constexpr int PRVM_MAX_PARMS = 8;

// The first globals: the result, then three words for each argument.
inline constexpr int PRVM_OFS_RETURN = 1;
inline constexpr int PRVM_OFS_PARM0 = 4;
inline constexpr int PRVM_RESERVED_GLOBALS = PRVM_OFS_PARM0 + 3 * PRVM_MAX_PARMS;

// clang-format off
enum class prvm_op_t : uint16_t {
    DONE, MUL_F, MUL_V, MUL_FV, MUL_VF, DIV, ADD_F, ADD_V, SUB_F, SUB_V,
    EQ_F, EQ_V, EQ_S, EQ_E, EQ_FNC, NE_F, NE_V, NE_S, NE_E, NE_FNC, LE, GE, LT, GT,
    FIELD_F, FIELD_V, FIELD_S, FIELD_ENT, FIELD_FLD, FIELD_FNC, ADDRESS,
    STORE_F, STORE_V, STORE_S, STORE_ENT, STORE_FLD, STORE_FNC,
    STOREP_F, STOREP_V, STOREP_S, STOREP_ENT, STOREP_FLD, STOREP_FNC,
    RETURN, NOT_F, NOT_V, NOT_S, NOT_ENT, NOT_FNC, IF, IFNOT,
    CALL0, CALL1, CALL2, CALL3, CALL4, CALL5, CALL6, CALL7, CALL8,
    STATE, GOTO, AND, OR, BITAND, BITOR,
};
// clang-format on
inline constexpr int PRVM_NUM_OPS = static_cast<int>(prvm_op_t::BITOR) + 1;

// The operands are indexes of globals, except for the distance of a jump. `op` may be none of the above.
struct prvm_statement_t {
    prvm_op_t op;
    uint16_t a, b, c;

    bool is_known() const { return op <= prvm_op_t::BITOR; }
    bool is_between(prvm_op_t first, prvm_op_t last) const { return op >= first && op <= last; }
    // In statements from this one; only for IF, IFNOT and GOTO.
    int jump_distance() const { return static_cast<int16_t>(op == prvm_op_t::GOTO ? a : b); }
};

enum prvm_type_t : uint16_t { ev_void, ev_string, ev_float, ev_vector, ev_entity, ev_field, ev_function, ev_pointer };

// Added to the type, in a program file, of a global that saved games hold.
inline constexpr uint16_t DEF_SAVEGLOBAL = 1 << 15;

// A named global or field.
struct prvm_def_t {
    const char* name;
    prvm_string_t s_name;
    int ofs;
    prvm_type_t type; // may be none of the above
    bool saved;

    int words() const { return type == ev_vector ? 3 : 1; }
};

struct prvm_profile_counts_t {
    int64_t statements = 0;
    int64_t builtins = 0; // calls, plus what costly builtins add
};

struct prvm_loaded_function_t {
    int first_statement; // -N for builtin N
    int parm_start;      // the first global of its parameters and locals
    int locals;          // their words
    int active_calls;

    // The global from which each word of the parameters is taken.
    uint8_t parm_words;
    uint8_t parm_sources[3 * PRVM_MAX_PARMS];

    int64_t calls;
    prvm_profile_counts_t own;
    prvm_profile_counts_t total; // with everything it called
    double total_time;           // of the runs that the engine started with it

    const char* name;
    const char* file;

    bool is_builtin() const { return first_statement < 0; }
    unsigned builtin_number() const { return 0u - static_cast<unsigned>(first_statement); }
};
