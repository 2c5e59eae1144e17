/*
 * Encodes the program's tables as little-endian bytes, whatever the byte order of the host. Encode
 * fills a header and a body side by side: each table adds its offset and length to the one and its
 * entries to the other, and the two are joined at the end. The Put overloads fix the layout of one
 * entry each. EncodeLineNumbers writes a separate file with one line for each statement.
 */
#include "compiler/program.h"

namespace zorvac {
namespace {

using bytes_t = std::vector<uint8_t>;

// Fifteen words of 4 bytes: version, checksum, two for each of six tables, and the field words.
// Encode must write exactly that many, since the offsets count on it.
constexpr size_t HEADER_SIZE = 60;

void Put16(bytes_t& out, int value)
{
    // Keeps the low 16 bits, so a backward jump of -3 is stored as fd ff.
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// The wide parameter takes int, uint32_t and sizes alike; only the low 32 bits are stored.
void Put32(bytes_t& out, int64_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void Put(bytes_t& out, char character)
{
    out.push_back(static_cast<uint8_t>(character));
}

void Put(bytes_t& out, uint32_t word)
{
    Put32(out, word);
}

void Put(bytes_t& out, const instruction_t& instruction)
{
    // Eight bytes. The line is left out here and goes to the line number file.
    for (int value : {static_cast<int>(instruction.op), instruction.a, instruction.b, instruction.c})
        Put16(out, value);
}

void Put(bytes_t& out, const definition_t& definition)
{
    Put16(out, definition.type);
    Put16(out, definition.offset);
    Put32(out, definition.name);
}

void Put(bytes_t& out, const function_record_t& f)
{
    constexpr int PROFILE = 0;
    for (int value : {f.first_statement, f.first_local, f.local_words, PROFILE, f.name, f.file, f.parameter_count})
        Put32(out, value);
    out.insert(out.end(), f.parameter_words.begin(), f.parameter_words.end());
}

} // namespace

int program_t::AddString(const std::string& text)
{
    // A string's number is the offset of its first byte in the table.
    const int number = static_cast<int>(strings.size());
    strings += text;
    strings += '\0';
    return number;
}

std::vector<uint8_t> program_t::Encode() const
{
    bytes_t file, body;
    const auto add_table = [&](const auto& table) {
        Put32(file, static_cast<int64_t>(HEADER_SIZE + body.size()));
        Put32(file, std::ssize(table));
        for (const auto& entry : table)
            Put(body, entry);
        // Pads to a multiple of 4, 61 bytes becoming 64, so that the next table starts aligned.
        // The length in the header does not count the padding.
        body.resize((body.size() + 3) / 4 * 4);
    };

    Put32(file, version);
    Put32(file, crc);
    // The order of these calls is the order of the tables in the header.
    add_table(statements);
    add_table(global_definitions);
    add_table(field_definitions);
    add_table(functions);
    add_table(strings);
    add_table(globals);
    Put32(file, field_words);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

std::vector<uint8_t> program_t::EncodeLineNumbers() const
{
    bytes_t file{'L', 'N', 'O', 'F'};
    Put32(file, 1);
    Put32(file, std::ssize(global_definitions));
    Put32(file, std::ssize(globals));
    Put32(file, std::ssize(field_definitions) + host_fields);
    Put32(file, std::ssize(statements));
    for (const instruction_t& instruction : statements)
        Put32(file, instruction.line);
    return file;
}

} // namespace zorvac
