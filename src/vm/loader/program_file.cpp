/*
 * Decodes a compiled program from its bytes into tables of the current machine, allocated in that
 * machine's pool. PRVM_ReadProgram reads the header and then the tables in a fixed order: strings
 * come first because function and definition names point into them, and globals come before the
 * functions and definitions that are measured against their number. A fault goes to PRVM_Error,
 * which does not return, so a later step may rely on the checks before it. PRVM_CheckStatements
 * examines the decoded operands in a separate pass, and PRVM_LoadLineNumbers matches a second file
 * against the sizes of the finished tables.
 */
#include "vm/loader/program_file.h"

#include "core/byte_reader.h"
#include "core/console.h"
#include "core/digest/crc.h"
#include "core/text/file_name.h"
#include "vm/storage.h"

#include <algorithm>

namespace {

using enum prvm_op_t;

constexpr int PROG_VERSION = 6;
// Fifteen 32-bit words: version and checksum, six tables of two words each, and the field count. 2
// + 12 + 1 = 15, and 15 * 4 = 60.
constexpr size_t HEADER_SIZE = 60;
constexpr size_t STATEMENT_SIZE = 8;
constexpr size_t DEF_SIZE = 8;
// Seven 32-bit words take 28 bytes, and the parameter sizes, one byte each, take the other 8.
constexpr size_t FUNCTION_SIZE = 36;
constexpr int MAX_FIELD_WORDS = 65535;

constexpr std::string_view LNO_MAGIC = "LNOF";
constexpr int LNO_VERSION = 1;

// The count is in records, not bytes: 10 statements of 8 bytes take up 80. For the strings a
// record is one byte.
struct table_t {
    int offset, count;
};

struct progs_header_t {
    int version, crc;
    table_t statements, globaldefs, fielddefs, functions, strings, globals;
    int entityfields;
};

progs_header_t ReadHeader(byte_reader_t& in)
{
    const auto table = [&] { return table_t{in.i32(), in.i32()}; };
    // The reads must happen in file order. A braced list guarantees evaluation from left to right,
    // which the arguments of an ordinary call would not.
    return {in.i32(), in.i32(), table(), table(), table(), table(), table(), table(), in.i32()};
}

class program_reader_t {
public:
    // The header is read from the member `file`, so `file` has to stay declared before `header`:
    // members are initialized in the order of their declaration.
    program_reader_t(zstring_t filename, bytes_t bytes)
        : filename(filename.c_str()), file(bytes), header(ReadHeader(file))
    {
    }

    void read()
    {
        check_header();
        read_strings();
        read_globals();
        read_statements();
        read_functions();
        read_globaldefs();
        read_fielddefs();
    }

private:
    void require(bool condition, const char* fault) const
    {
        if (!condition)
            PRVM_Error("%s: %s %s", prog->name(), filename, fault);
    }

    // Returns a reader over one table. Negative numbers are refused before the range is asked for,
    // and each caller passes the fault text that names its table.
    byte_reader_t open(table_t table, size_t record_size, const char* fault)
    {
        require(table.offset >= 0 && table.count >= 0, fault);
        const byte_reader_t records = file.records(table.offset, table.count, record_size);
        require(records.ok(), fault);
        return records;
    }

    // Checking the start of the name is enough: read_strings has made sure that the whole block
    // ends in a zero, so a name beginning anywhere inside it also ends inside it.
    const char* name_at(int offset) const
    {
        const std::string_view strings = prog->storage->constant_strings;
        require(IsValidIndex(offset, strings), "has a name outside its strings");
        return strings.data() + offset;
    }

    void check_header() const
    {
        const prvm_settings_t& settings = prog->settings;
        if (header.version != PROG_VERSION)
            PRVM_Error("%s: %s has wrong version number (%i should be %i)", prog->name(), filename, header.version,
                       PROG_VERSION);
        // Either of the two checksums will do, though the message names only the first.
        if (header.crc != settings.headercrc && header.crc != settings.headercrc2)
            PRVM_Error(
                "%s: %s system vars have been modified (CRC of progs.dat systemvars %i != engine %i), progdefs is "
                "out of date",
                prog->name(), filename, header.crc, settings.headercrc);
        require(header.entityfields >= 0 && header.entityfields <= MAX_FIELD_WORDS,
                "has a bad number of entity fields");
        // Tested ahead of the minimum below, so that a negative count is reported as a damaged
        // table and not as a program that is too small.
        require(header.globals.count >= 0, "globals go past end of file");
        require(header.globals.count >= settings.fixed_globals && header.entityfields >= settings.fixed_fields,
                "is too small to hold the system vars");
    }

    void read_strings()
    {
        constexpr const char* past_end = "strings go past end of file";
        // The sum is made in 64 bits, since two large 32-bit values could overflow an int. The
        // comparison is strict: a block that ends exactly at the end of the file is refused.
        require(int64_t{header.strings.offset} + header.strings.count < static_cast<int64_t>(file.size()), past_end);
        const std::string_view strings = AsText(open(header.strings, 1, past_end).rest());
        // An empty block fails here too, so there is at least one byte, and the last one is zero.
        // name_at depends on that.
        require(strings.ends_with('\0'), "strings are not terminated");
        require(strings.size() <= PRVM_MAX_CONSTANT_BYTES, "has too many strings");
        // Names handed out by name_at point into this copy in the pool, so they do not depend on
        // the file's bytes after loading.
        prog->storage->constant_strings = {Mem_CopyArray(prog->pool, strings).data(), strings.size()};
    }

    void read_globals()
    {
        byte_reader_t in = open(header.globals, sizeof(prvm_word_t), "globals go past end of file");
        prog->numglobals = header.globals.count;
        // The block may be larger than the program's own globals: it holds at least the reserved
        // words, plus padding. numglobals keeps the file's count, and the bounds checks here use
        // that smaller number.
        const size_t words =
            static_cast<size_t>(std::max(prog->numglobals, PRVM_RESERVED_GLOBALS)) + PRVM_PADDING_WORDS;
        prog->globals.words = static_cast<prvm_word_t*>(Mem_Alloc(prog->pool, words * sizeof(prvm_word_t)));
        for (int i = 0; i < prog->numglobals; i++)
            prog->globals.words[i].integer = in.i32();
    }

    void read_statements()
    {
        byte_reader_t in = open(header.statements, STATEMENT_SIZE, "statements go past end of file");
        const auto statements = Mem_AllocArray<prvm_statement_t>(prog->pool, header.statements.count);
        for (prvm_statement_t& statement : statements)
            statement = {static_cast<prvm_op_t>(in.u16()), in.u16(), in.u16(), in.u16()};
        prog->statements = statements;
        // One counter for each statement, so both arrays share the same index.
        prog->storage->statement_profile = Mem_AllocArray<int64_t>(prog->pool, statements.size());
    }

    void read_functions()
    {
        byte_reader_t in = open(header.functions, FUNCTION_SIZE, "functions go past end of file");
        prog->functions = Mem_AllocArray<prvm_loaded_function_t>(prog->pool, header.functions.count);
        for (int index = 0; index < header.functions.count; index++) {
            prvm_loaded_function_t& function = prog->functions[index];
            function.first_statement = in.i32();
            function.parm_start = in.i32();
            function.locals = in.i32();
            in.skip(4); // a profile count
            function.name = name_at(in.i32());
            function.file = name_at(in.i32());
            const int numparms = in.i32();
            const bytes_t parm_size = in.bytes(PRVM_MAX_PARMS);

            // Only the upper bound is tested here; a negative number passes this line.
            // PRVM_CheckStatements refuses a program without statements.
            if (function.first_statement >= header.statements.count)
                PRVM_Error("PRVM_LoadProgs: out of bounds function statement (function %d) in %s", index, prog->name());
            // A builtin is never entered, so the rest of its record may hold anything.
            if (!function.is_builtin() && !(PlanParameters(function, numparms, parm_size) && LocalsFit(function)))
                PRVM_Error("PRVM_LoadProgs: out of bounds parameters or locals (function %d) in %s", index,
                           prog->name());
        }
    }

    // Lists the global from which each parameter word is to be taken. Parameters lie three words
    // apart whatever their size, while the list is packed: sizes 1 and 3 give PRVM_OFS_PARM0 + 0,
    // + 3, + 4 and + 5, so four words. False for a bad count or size.
    static bool PlanParameters(prvm_loaded_function_t& function, int numparms, bytes_t parm_size)
    {
        if (numparms < 0 || numparms > PRVM_MAX_PARMS)
            return false;
        for (int parm = 0; parm < numparms; parm++) {
            // Three words is the full distance between two parameters; a larger size would run
            // into the next one. Sizes after the first numparms are not looked at.
            if (parm_size[parm] > 3)
                return false;
            for (int word = 0; word < parm_size[parm]; word++)
                function.parm_sources[function.parm_words++] = static_cast<uint8_t>(PRVM_OFS_PARM0 + 3 * parm + word);
        }
        return true;
    }

    static bool LocalsFit(const prvm_loaded_function_t& function)
    {
        // Subtracting the start, instead of adding it to the length, cannot overflow once the
        // start is known not to be negative. The larger of locals and parameter words counts: with
        // 100 globals, a start of 90 and 8 locals, 12 parameter words are refused, as 12 > 10.
        return function.parm_start >= 0 && function.locals >= 0 &&
               std::max<int>(function.locals, function.parm_words) <= prog->numglobals - function.parm_start;
    }

    // Used for globals and fields alike; available_words is the size of the space that the offset
    // points into.
    prvm_def_t read_def(byte_reader_t& in, int available_words) const
    {
        const uint16_t type = in.u16();
        prvm_def_t def{};
        // The save flag shares the 16 bits with the type, so it is split off before the type is
        // compared with anything.
        def.type = static_cast<prvm_type_t>(type & ~DEF_SAVEGLOBAL);
        def.saved = type & DEF_SAVEGLOBAL;
        def.ofs = in.u16();
        def.s_name = {in.i32()};
        def.name = name_at(def.s_name.number);
        // The whole value must fit, not just its first word: three words at offset 98 of 100 would
        // end at 101 and are refused. A void definition counts as having no width.
        require(def.ofs + (def.type == ev_void ? 0 : def.words()) <= available_words, "has a definition out of bounds");
        return def;
    }

    void read_globaldefs()
    {
        byte_reader_t in = open(header.globaldefs, DEF_SIZE, "global definitions go past end of file");
        const auto defs = Mem_AllocArray<prvm_def_t>(prog->pool, header.globaldefs.count);
        for (prvm_def_t& def : defs)
            def = read_def(in, prog->numglobals);
        prog->globaldefs = defs;
    }

    void read_fielddefs()
    {
        byte_reader_t in = open(header.fielddefs, DEF_SIZE, "field definitions go past end of file");
        const auto extra_fields = prog->settings.extra_fields;
        // Room for the file's definitions and the host's, which follow them in the same array.
        const auto defs = Mem_AllocArray<prvm_def_t>(prog->pool, header.fielddefs.count + extra_fields.size());
        prog->entityfields = header.entityfields;

        auto def = defs.begin();
        for (; !in.at_end(); ++def) {
            *def = read_def(in, header.entityfields);
            if (def->saved)
                PRVM_Error("PRVM_LoadProgs: prog->fielddefs[i].type & DEF_SAVEGLOBAL in %s", prog->name());
        }
        // `def` now stands just past the file's last definition. Each extra field starts where the
        // entity ends so far and makes it longer: from 100 words, fields of three words and one
        // word get offsets 100 and 103, and entityfields ends at 104.
        for (const prvm_required_field_t& extra : extra_fields) {
            *def = {extra.name, PRVM_NewEngineString(extra.name), prog->entityfields, extra.type, false};
            prog->entityfields += def++->words();
        }
        prog->fielddefs = defs;
    }

    const char* filename;
    byte_reader_t file;
    progs_header_t header;
};

// Checks one statement by the kind of its opcode, because the same operand is a global's index in
// one opcode and a jump distance in another.
void CheckStatement(int index)
{
    const prvm_statement_t& statement = prog->statements[index];
    const bool a = statement.a < prog->numglobals, b = statement.b < prog->numglobals,
               c = statement.c < prog->numglobals;
    // Jumps are relative to the statement itself: at index 10 a distance of -3 leads to 7. It is
    // worked out for every statement but matters only to the branches for IF, IFNOT and GOTO.
    const bool lands = IsValidIndex(int64_t{index} + statement.jump_distance(), prog->statements);

    if (!statement.is_known()) {
        Con_DevPrintf("PRVM_LoadProgs: unknown opcode %d at statement %d in %s\n", static_cast<int>(statement.op),
                      index, prog->name());
    } else if (statement.is_between(IF, IFNOT)) {
        if (!a || !lands)
            PRVM_Error("PRVM_LoadProgs: out of bounds IF/IFNOT (statement %d) in %s", index, prog->name());
    } else if (statement.op == GOTO) {
        if (!lands)
            PRVM_Error("PRVM_LoadProgs: out of bounds GOTO (statement %d) in %s", index, prog->name());
    } else if (statement.is_between(MUL_F, ADDRESS) || statement.is_between(AND, BITOR)) {
        if (!a || !b || !c)
            PRVM_Error("PRVM_LoadProgs: out of bounds global index (statement %d)", index);
    } else {
        // Operand a is required to be a global for whatever opcodes reach this branch; b and c are
        // tested only for the groups named here.
        const bool uses_b = statement.is_between(STORE_F, STOREP_FNC) || statement.op == STATE;
        const bool uses_c = statement.is_between(NOT_F, NOT_FNC);
        if (!a || (uses_b && !b) || (uses_c && !c))
            PRVM_Error("PRVM_LoadProgs: out of bounds global index (statement %d) in %s", index, prog->name());
    }
}

} // namespace

void PRVM_CheckStatements()
{
    // Must come first, since back() below may not be called on an empty span.
    if (prog->statements.empty())
        PRVM_Error("PRVM_LoadProgs: empty program in %s", prog->name());
    for (size_t index = 0; index < prog->statements.size(); index++)
        CheckStatement(static_cast<int>(index));
    // An IF or IFNOT is not accepted as the last statement, because when it does not jump, the run
    // goes on to the next one.
    if (const prvm_op_t last = prog->statements.back().op; last != DONE && last != RETURN && last != GOTO)
        PRVM_Error("PRVM_LoadProgs: program may fall off the edge (does not end with RETURN, GOTO or DONE) in %s",
                   prog->name());
}

void PRVM_ReadProgram(zstring_t filename, bytes_t file)
{
    // The header is read without further size checks, so a file shorter than 60 bytes, or an empty
    // one, has to stop here.
    if (file.size() < HEADER_SIZE)
        PRVM_Error("PRVM_LoadProgs: couldn't load %s for %s", filename.c_str(), prog->name());
    Con_DevPrintf("%s programs occupy %iK.\n", prog->name(), static_cast<int>(file.size() / 1024));
    // Asked before any table is allocated, with the file's size standing for what the tables will
    // need.
    PRVM_CheckMemory(file.size());
    // Taken over the whole file, unlike the checksum in the header, which is compared with the
    // host's settings.
    prog->filecrc = CRC_Block(file);
    program_reader_t(filename, file).read();
}

void PRVM_LoadLineNumbers(zstring_t program_filename)
{
    const fs_blob_t file = FS_LoadFile(FS_StripExtension(program_filename) + ".lno", true);
    byte_reader_t in(file.bytes());
    const size_t count = prog->statements.size();
    // Each read moves the reader on, and && works from left to right, so the order of these tests
    // is the layout of the file. Dividing the remaining bytes by 4 avoids a product that could
    // overflow; extra bytes at the end are allowed.
    const bool fits = AsText(in.bytes(LNO_MAGIC.size())) == LNO_MAGIC && in.i32() == LNO_VERSION &&
                      in.u32() == prog->globaldefs.size() && in.i32() == prog->numglobals &&
                      in.u32() == prog->fielddefs.size() && in.u32() == count && in.remaining() / 4 >= count;
    // A file that does not match is passed over without a message, and statement_linenums is left
    // as it was.
    if (!fits)
        return;

    const auto lines = Mem_AllocArray<int>(prog->pool, count);
    for (int& line : lines)
        line = in.i32();
    prog->storage->statement_linenums = lines;
}
