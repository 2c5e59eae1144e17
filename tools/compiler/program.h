// The tables of a program file and their encoding. Also serves as an assembler: fill a program_t by hand and Encode it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zorvac {

// clang-format off
enum class op_t : uint16_t {
    done, mul_f, mul_v, mul_fv, mul_vf, div, add_f, add_v, sub_f, sub_v,
    eq_f, eq_v, eq_s, eq_e, eq_fnc, ne_f, ne_v, ne_s, ne_e, ne_fnc, le, ge, lt, gt,
    field_f, field_v, field_s, field_ent, field_fld, field_fnc, address,
    store_f, store_v, store_s, store_ent, store_fld, store_fnc,
    storep_f, storep_v, storep_s, storep_ent, storep_fld, storep_fnc,
    return_value, not_f, not_v, not_s, not_ent, not_fnc, jump_if, jump_if_not,
    call0, call1, call2, call3, call4, call5, call6, call7, call8,
    state, jump, logical_and, logical_or, bit_and, bit_or,
};
// clang-format on

constexpr int RETURN_WORD = 1;
constexpr int FIRST_PARAMETER_WORD = 4;
constexpr int MAX_PARAMETERS = 8;
constexpr int RESERVED_WORDS = FIRST_PARAMETER_WORD + 3 * MAX_PARAMETERS;
constexpr int MAX_WORDS = 65536;
constexpr int MAX_FIELD_WORDS = 65535; // the machine refuses an entity of more
constexpr int MAX_FRAME_WORDS = 16384; // the machine's stack of saved locals holds no more for one call
constexpr uint16_t SAVED_GLOBAL = 0x8000;

struct instruction_t {
    op_t op = op_t::done;
    int a = 0, b = 0, c = 0; // global words, or a jump's distance
    int line = 0;
};

struct definition_t {
    uint16_t type = 0;
    int offset = 0;
    int name = 0;
};

struct function_record_t {
    int first_statement = 0; // -N: builtin N
    int first_local = 0;
    int local_words = 0;
    int name = 0;
    int file = 0;
    int parameter_count = 0;
    std::array<uint8_t, MAX_PARAMETERS> parameter_words{};
};

// Entry 0 of every table means "none".
struct program_t {
    int version = 6;
    int crc = 0;
    int field_words = 0;
    int host_fields = 0; // definitions the engine appends on loading; it counts them when it checks the line numbers
    std::vector<instruction_t> statements{instruction_t{}};
    std::vector<definition_t> global_definitions{definition_t{}};
    std::vector<definition_t> field_definitions{definition_t{}};
    std::vector<function_record_t> functions{function_record_t{}};
    std::string strings = std::string(1, '\0');
    std::vector<uint32_t> globals = std::vector<uint32_t>(RESERVED_WORDS);

    // Appends a text and returns its string number.
    int AddString(const std::string& text);

    std::vector<uint8_t> Encode() const;
    std::vector<uint8_t> EncodeLineNumbers() const;
};

} // namespace zorvac
