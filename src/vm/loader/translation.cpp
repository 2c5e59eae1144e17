/*
 * Replaces the texts of a program's string globals with those of a .po file, or writes such a file
 * as a template. PRVM_TranslateStrings picks the mode from the cvar, and both modes take their
 * globals from TranslatableGlobals, so what is dumped is also what can be translated. Reading goes
 * through one string_view that the Take functions shorten from the front as they consume it. The
 * table is keyed by the original text, not by the global's name, so globals with equal texts get
 * the same translation.
 */
#include "vm/loader/translation.h"

#include "core/console.h"
#include "vm/storage.h"

cvar_t prvm_language{0, "prvm_language", "",
                     "when set, loads progs.dat.LANGUAGENAME.po for string translations; when set to dump, "
                     "progs.dat.dump.po is written from the strings in the progs"};

namespace {

using prvm_po_table_t = std::unordered_map<std::string, std::string>;

// The character at an index of one stands for that of the other after a backslash.
constexpr std::string_view ESCAPE_LETTERS = "abtnr\"\\";
constexpr std::string_view ESCAPED_BYTES = "\a\b\t\n\r\"\\";

// Control characters without a letter of their own become three octal digits: byte 27 turns into
// \033. The fixed width keeps a digit that follows in the text from being read as part of the
// number. Bytes from 128 up are copied unchanged, which leaves UTF-8 intact.
std::string PRVM_PO_EscapeString(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        if (const size_t index = ESCAPED_BYTES.find(c); index != std::string_view::npos)
            escaped += {'\\', ESCAPE_LETTERS[index]};
        else if (static_cast<uint8_t>(c) < ' ')
            escaped += COM_Format("\\%03o", c);
        else
            escaped += c;
    }
    return escaped;
}

bool IsOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

// Undoes PRVM_PO_EscapeString and takes shorter octal numbers as well: \101 is 1 * 64 + 0 * 8 + 1
// = 65, the letter A. An unknown letter after a backslash stands for itself.
void AppendUnescaped(std::string& text, std::string_view piece)
{
    for (size_t i = 0; i < piece.size();) {
        // A backslash at the very end has nothing to escape and is kept. This test also makes the
        // ++i below stay inside the piece.
        if (piece[i] != '\\' || i + 1 == piece.size()) {
            text += piece[i++];
        } else if (IsOctalDigit(piece[++i])) {
            int value = 0;
            for (int digits = 0; digits < 3 && IsOctalDigit(CharAt(piece, i)); digits++)
                value = value * 8 + (piece[i++] - '0');
            text += static_cast<char>(value);
        } else {
            const size_t index = ESCAPE_LETTERS.find(piece[i]);
            text += index != std::string_view::npos ? ESCAPED_BYTES[index] : piece[i];
            i++;
        }
    }
}

// Without its line end. Nothing for a last line that has none.
std::optional<std::string_view> TakeLine(std::string_view& rest)
{
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) {
        rest = {};
        return std::nullopt;
    }
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    // Lines ending in CR LF lose both characters, so the closing quote is the last one in
    // TakeText's test.
    return line.ends_with('\r') ? line.substr(0, end - 1) : line;
}

// The quoted pieces on consecutive lines, joined.
std::string TakeText(std::string_view& rest)
{
    std::string text;
    while (rest.starts_with('"')) {
        const auto line = TakeLine(rest);
        // Ends the text at a line that is incomplete, lacks its closing quote or is too long. That
        // line is already consumed, and the pieces before it are kept.
        if (!line || line->size() < 2 || !line->ends_with('"') || line->size() - 2 >= MAX_INPUTLINE)
            break;
        AppendUnescaped(text, line->substr(1, line->size() - 2));
    }
    // An escape such as \000 can put a zero into the text, which is cut there, and then to
    // MAX_INPUTLINE - 1 bytes.
    return std::string(UpToZero(text).substr(0, MAX_INPUTLINE - 1));
}

// Leaves the opening quote.
bool TakeKeyword(std::string_view& rest, std::string_view keyword)
{
    // The quote must follow directly, so a plural form such as msgid_plural or msgstr[0] is not
    // taken for the keyword.
    if (!rest.starts_with(keyword) || CharAt(rest, keyword.size()) != '"')
        return false;
    rest.remove_prefix(keyword.size());
    return true;
}

prvm_po_table_t PRVM_PO_Load(std::string_view filename)
{
    const fs_blob_t file = FS_LoadFile(filename, true);
    prvm_po_table_t table;
    std::optional<std::string> source;
    for (std::string_view rest = file.text(); !rest.empty();) {
        if (TakeKeyword(rest, "msgid ")) {
            source = TakeText(rest);
        } else if (TakeKeyword(rest, "msgstr ")) {
            // An entry needs both halves, and an empty translation is no entry, so that text stays
            // as it is in the program. The exchange uses the source up, so a second msgstr cannot
            // claim it. When a text occurs twice, the later translation wins.
            if (std::string translation = TakeText(rest); source && !translation.empty())
                table[*std::exchange(source, std::nullopt)] = std::move(translation);
        } else {
            // Comments, blank lines and unknown keywords are dropped a line at a time. This is
            // also what moves the loop on when neither keyword matches.
            TakeLine(rest);
        }
    }
    return table;
}

// The client-side program's texts opt in; those of the others opt out.
std::vector<prvm_global_t<prvm_string_t>> TranslatableGlobals()
{
    const bool opt_in = PRVM_CurrentProgNumber() == PRVM_CLIENTPROG;
    std::vector<prvm_global_t<prvm_string_t>> chosen;
    for (const prvm_def_t& def : prog->globaldefs) {
        const std::string_view name = def.name;
        const prvm_global_t<prvm_string_t> global{def.ofs};
        const bool wanted = opt_in ? name.starts_with("dotranslate_") : !name.starts_with("notranslate_");
        // Empty strings are left out, so the header entry of a .po file, whose msgid is empty, is
        // never looked up.
        if (wanted && def.type == ev_string && !PRVM_GetString(prog->globals[global]).empty())
            chosen.push_back(global);
    }
    return chosen;
}

void DumpStrings(std::string_view filename)
{
    fs_file_t file = FS_OpenRealFile(filename, "w");
    if (!file)
        return;
    for (const auto global : TranslatableGlobals()) {
        const std::string escaped = PRVM_PO_EscapeString(PRVM_GetString(prog->globals[global]));
        // The empty msgstr is there to be filled in; PRVM_PO_Load ignores it until then.
        FS_Printf(file, "msgid \"%s\"\nmsgstr \"\"\n\n", escaped.c_str());
    }
}

} // namespace

void PRVM_TranslateStrings(zstring_t program_filename)
{
    const zstring_t language = prvm_language.string;
    if (language.empty())
        return;
    const std::string filename = COM_Format("%s.%s.po", program_filename.c_str(), language.c_str());
    if (language == "dump") {
        Con_Printf("Dumping to %s.%s.po\n", program_filename.c_str(), language.c_str());
        DumpStrings(filename);
        return;
    }

    const prvm_po_table_t table = PRVM_PO_Load(filename);
    for (const auto global : TranslatableGlobals()) {
        // The table is gone when this function returns, so the translation is copied into the
        // machine's pool before the global refers to it. Globals without an entry keep their text.
        if (const auto entry = table.find(std::string(PRVM_GetString(prog->globals[global]))); entry != table.end())
            prog->globals[global] = PRVM_NewEngineString(PRVM_CopyText(entry->second));
    }
}
