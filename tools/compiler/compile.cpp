/*
 * Turns source texts into an encoded program or a list of errors. A reader pulls in each entry
 * and, depth first, whatever it includes, so that one flat list of declarations reaches
 * BuildProgram in reading order. The reader owns the texts and must outlive that step, because
 * declarations and error places point into them. Both public functions differ only in where their
 * entries come from and share one path after that.
 */
#include "compiler/compile.h"

#include "compiler/declarations.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace zorvac {
namespace {

// Gathers the declarations of a source and of all that it includes. It keeps the texts that they point at.
class reader_t {
public:
    reader_t(const std::vector<source_t>& sources, const std::vector<std::string>& directories)
        : sources_(sources.begin(), sources.end()), directories_(directories)
    {
    }

    std::vector<declaration_t> declarations;

    void Include(const std::string& name, location_t where)
    {
        // The name is noted before the source is parsed, so files that include each other stop at
        // the second visit instead of recursing for ever.
        if (!seen_.insert(name).second)
            return;
        const source_t& source = Find(name, where);
        if (!source.path.empty() && !seen_paths_.insert(source.path).second) // under another name, as "./items.zc"
            return;
        for (declaration_t& declaration : Parse(source)) {
            if (declaration.kind == declaration_t::kind_t::include)
                Include(declaration.name, declaration.where);
            else
                declarations.push_back(std::move(declaration));
        }
    }

private:
    const source_t& Find(const std::string& name, location_t where)
    {
        for (const source_t& source : sources_)
            if (source.name == name)
                return source;
        for (const std::string& directory : directories_) {
            // A folder opens as a stream too, and would read as an empty source.
            const std::filesystem::path path = std::filesystem::path(directory) / name;
            if (std::error_code error; !std::filesystem::is_regular_file(path, error))
                continue;
            if (std::ifstream file{path, std::ios::binary}) {
                std::ostringstream text;
                text << file.rdbuf();
                // Normalising is textual: "mods/./items.zc" and "mods/items.zc" give one path,
                // which is what lets Include see that they are the same file.
                return sources_.emplace_back(source_t{name, text.str(), path.lexically_normal().string()});
            }
        }
        Fail(where, "cannot find \"" + name + "\"");
    }

    // A deque, since adding a source must not move the earlier ones: Include still holds a
    // reference to its source while nested includes add more.
    std::deque<source_t> sources_;
    const std::vector<std::string>& directories_;
    std::set<std::string> seen_, seen_paths_;
};

result_t CompileEntries(reader_t reader, const std::vector<std::string>& entries)
{
    result_t result;
    try {
        for (const std::string& name : entries)
            reader.Include(name, {});
        const program_t program = BuildProgram(reader.declarations, result.errors);
        // Finish has laid out its trailing words by now, so the size is compared as it stands.
        if (result.ok() && (program.globals.size() > MAX_WORDS || program.field_words > MAX_FIELD_WORDS))
            Fail({}, "the program needs more words than a machine holds");
        if (result.ok()) {
            result.program = program.Encode();
            result.line_numbers = program.EncodeLineNumbers();
        }
    } catch (const diagnostic_t& error) {
        // A failure while reading ends the run with this one error, whereas BuildProgram may have
        // added several.
        result.errors.push_back(error);
    }
    return result;
}

} // namespace

std::string result_t::ErrorText() const
{
    std::string text;
    for (const diagnostic_t& error : errors)
        text += error.file + (error.line ? ":" + std::to_string(error.line) : "") + ": " + error.message + "\n";
    return text;
}

result_t Compile(const std::vector<source_t>& sources, const std::vector<std::string>& directories)
{
    std::vector<std::string> entries;
    // Each source handed in is an entry, but one that an earlier entry has included already is
    // skipped when its turn comes.
    for (const source_t& source : sources)
        entries.push_back(source.name);
    return CompileEntries({sources, directories}, entries);
}

result_t CompileFile(const std::string& name, const std::vector<std::string>& directories)
{
    return CompileEntries({{}, directories}, {name});
}

} // namespace zorvac
