/*
 * Builds a program from a flat list of declarations in three passes: reserve the words asked for
 * by number, declare every name, then compile bodies and initial values. Each pass relies on the
 * one before, and a pass that reports errors is the last to run. The passes share one module,
 * which holds the names, the fields and the program being filled. A failure is thrown as a
 * diagnostic and caught for each declaration, so one pass can report many mistakes.
 */
#include "compiler/declarations.h"

#include "compiler/generator.h"

#include <algorithm>

namespace zorvac {
namespace {

using kind_t = declaration_t::kind_t;

constexpr int TRAILING_WORDS = 2; // a return reads three words, whatever its value's size

// Each public function is one pass's work on one declaration.
class builder_t {
public:
    // Words that are asked for by number come first; everything else is laid out after the highest of them.
    void ReserveFixedWords(const declaration_t& declaration)
    {
        // Only fields and globals are placed by number here; a builtin's number is not a word and
        // is left to Record.
        if (!declaration.number)
            return;
        // One past the last word: a vector field at 10 ends at 13, so the first field without a
        // number gets 13 or higher.
        const int end = *declaration.number + declaration.type.words();
        if (declaration.kind == kind_t::field) {
            program_.field_words = std::max(program_.field_words, end);
        } else if (declaration.kind == kind_t::global) {
            if (*declaration.number < RESERVED_WORDS)
                Fail(declaration.where, "the first 28 global words hold results and arguments");
            CheckWordsAreFree(declaration);
            // The size only grows, so a low number that comes after a high one does not cut off
            // words already reserved.
            program_.globals.resize(std::max<size_t>(program_.globals.size(), end));
        }
    }

    void Declare(const declaration_t& declaration)
    {
        switch (declaration.kind) {
        case kind_t::include: break;
        case kind_t::crc: program_.crc = *declaration.number; break;
        case kind_t::host_fields: program_.host_fields = *declaration.number; break;
        // A constant is evaluated during this pass, so it can use only names that are declared
        // above it.
        case kind_t::constant: Bind(module_.names, declaration, Evaluate(declaration)); break;
        case kind_t::global: DeclareGlobal(declaration); break;
        case kind_t::field: DeclareField(declaration); break;
        case kind_t::builtin:
        case kind_t::function: DeclareFunction(declaration); break;
        }
    }

    // By now every name is known, wherever it was declared.
    void Define(const declaration_t& declaration)
    {
        if (declaration.kind == kind_t::function) {
            generator_t(module_).Function(declaration, program_.functions[function_numbers_.at(declaration.name)]);
        } else if (declaration.kind == kind_t::global && declaration.value) {
            // A global's initial value is worked out here and not in Declare, so it may name a
            // constant or function that is declared further down. The type comes from the bound
            // value, because the declaration itself may have none.
            const value_t& global = module_.names.at(declaration.name);
            std::copy_n(Evaluate(declaration).bits.begin(), global.type.words(),
                        program_.globals.begin() + global.word);
        }
    }

    // What is wrong, if the words laid out so far, with those that Finish adds, are more than a machine can hold.
    std::optional<std::string> Overflow() const
    {
        // Finish still has to add its trailing words, so they are counted in advance: 65534 words
        // pass and 65535 do not.
        if (program_.globals.size() + TRAILING_WORDS > MAX_WORDS)
            return "the program needs more than 65536 global words";
        if (program_.field_words > MAX_FIELD_WORDS)
            return "the program needs more than 65535 field words";
        return std::nullopt;
    }

    program_t Finish()
    {
        module_.Allocate(TRAILING_WORDS);
        return std::move(program_);
    }

private:
    // Two globals on one word would each overwrite the other, unseen.
    void CheckWordsAreFree(const declaration_t& global)
    {
        // Both ranges exclude their end. A vector at 40 covers 40 to 42, so a number at 42 clashes
        // (42 < 43 and 40 < 43) and word 42 is reported, while a number at 43 is accepted.
        const int first = *global.number, end = first + global.type.words();
        for (const declaration_t* other : fixed_globals_) {
            const int other_first = *other->number, other_end = other_first + other->type.words();
            if (first < other_end && other_first < end) {
                std::string message =
                    "word " + std::to_string(std::max(first, other_first)) + " already holds '" + other->name + "'";
                if (other->where.source)
                    message += ", at " + other->where.source->shown() + ":" + std::to_string(other->where.line);
                Fail(global.where, message);
            }
        }
        // Only the address is kept, so the caller's list of declarations must stay unchanged while
        // the builder is in use.
        fixed_globals_.push_back(&global);
    }

    // The declaration must have a value. A new generator is made each time because its Evaluate
    // takes any instruction already written as proof that the expression is not constant.
    value_t Evaluate(const declaration_t& declaration)
    {
        const bool is_typed = declaration.type.tag != tag_t::none;
        return generator_t(module_).Evaluate(*declaration.value, is_typed ? declaration.type : tag_t::any);
    }

    void Bind(std::map<std::string, value_t>& names, const declaration_t& declaration, const value_t& value)
    {
        // Fields and other names have separate maps, so a field may share its name with a global.
        // On a first definition the lookup creates an empty place; on a repeated one it finds
        // where the first was.
        location_t& place = (&names == &module_.fields ? field_places_ : name_places_)[declaration.name];
        if (!names.emplace(declaration.name, value).second)
            AlreadyDefined(declaration, place);
        place = declaration.where;
    }

    // Names the first definition too: with includes, the other one is often in a file that the writer did not open.
    [[noreturn]] static void AlreadyDefined(const declaration_t& again, location_t first)
    {
        std::string message = "'" + again.name + "' is already defined";
        if (first.source)
            message += ", at " + first.source->shown() + ":" + std::to_string(first.line);
        Fail(again.where, message);
    }

    // The engine saves and sets a vector by its components, so each has a definition too.
    void AddDefinition(std::vector<definition_t>& table, const std::string& name, tag_t tag, int offset, uint16_t flags)
    {
        // A vector "origin" at 5 yields four entries: origin at 5, origin_x at 5, origin_y at 6
        // and origin_z at 7. The parts are numbers, so the recursion stops after one level, and
        // they carry the same flags as the whole.
        table.push_back({static_cast<uint16_t>(static_cast<uint16_t>(tag) | flags), offset, module_.PoolString(name)});
        if (tag == tag_t::vector)
            for (const char* suffix : {"_x", "_y", "_z"})
                AddDefinition(table, name + suffix, tag_t::number, offset++, flags);
    }

    void DeclareGlobal(const declaration_t& global)
    {
        // Without a written type, the value decides it, and then that value may use only names
        // declared so far. Null alone does not tell which type is meant, so it is refused.
        const type_t type = global.type.tag != tag_t::none ? global.type : Evaluate(global).type;
        if (type.tag == tag_t::null)
            Fail(global.where, "'" + global.name + "' needs a type");
        // A word asked for by number was reserved in the first pass; any other global is allocated
        // behind those.
        const int word = global.number ? *global.number : module_.Allocate(type.words());
        Bind(module_.names, global, {type, value_t::kind_t::global, word});
        AddDefinition(program_.global_definitions, global.name, type.tag, word, SAVED_GLOBAL);
    }

    void DeclareField(const declaration_t& field)
    {
        // The first pass has raised field_words past the highest numbered field, so taking the
        // current end cannot land on one of them. If that end is 13, a vector goes to 13 and the
        // next field to 16.
        const int offset = field.number.value_or(program_.field_words);
        program_.field_words = std::max(program_.field_words, offset + field.type.words());
        // A field's name stands for a constant that holds its offset, which is how Member can add
        // an axis to it during compilation.
        Bind(module_.fields, field, Constant(FieldOf(field.type), offset));
        AddDefinition(program_.field_definitions, field.name, field.type.tag, offset, 0);
    }

    void DeclareFunction(const declaration_t& function)
    {
        // The number is the index that the record is about to get, so it must be read before the
        // push. Builtins take a number from the same sequence.
        const int number = static_cast<int>(program_.functions.size());
        if (!function_numbers_.emplace(function.name, number).second)
            AlreadyDefined(function, function_places_[function.name]);
        function_places_[function.name] = function.where;
        program_.functions.push_back(Record(function));
        // Finding the word may allocate a new global, so it is done before globals is indexed.
        const int word = FunctionWord(function, number);
        // The function's global word holds its number, and a call reads it from there.
        program_.globals[word] = number;
    }

    // A function fills the variable of its name, if there is one: that is how it reaches a word that the engine calls.
    int FunctionWord(const declaration_t& function, int number)
    {
        // The variable has to be declared before the function. In the other order the function has
        // already bound the name, and the variable is reported as defined twice. A constant of the
        // same name does not match here and is caught by Bind.
        const auto variable = module_.names.find(function.name);
        if (variable != module_.names.end() && variable->second.kind == value_t::kind_t::global) {
            CheckType(function.where, function.type, variable->second.type);
            return variable->second.word;
        }
        // This value is a constant and has a word too: it can serve as an initial value, and an
        // instruction that uses it refers to that word instead of pooling another constant.
        value_t value = Constant(function.type, number);
        value.word = module_.Allocate(1);
        Bind(module_.names, function, value);
        AddDefinition(program_.global_definitions, function.name, tag_t::function, value.word, 0);
        return value.word;
    }

    function_record_t Record(const declaration_t& function)
    {
        function_record_t record;
        // A builtin is marked by its negated number, so builtin 7 is stored as -7. For a function
        // with a body the 0 is a placeholder until the emitter's Finish writes the index of its
        // first statement.
        record.first_statement = -function.number.value_or(0);
        record.name = module_.PoolString(function.name);
        record.file = module_.PoolString(function.where.source->name);
        for (const type_t& parameter : function.type.parameters())
            record.parameter_words[record.parameter_count++] = static_cast<uint8_t>(parameter.words());
        return record;
    }

    module_t module_;
    // Refers into module_, which therefore has to be declared above it.
    program_t& program_ = module_.program;
    std::map<std::string, int> function_numbers_;
    std::map<std::string, location_t> function_places_, name_places_, field_places_;
    std::vector<const declaration_t*> fixed_globals_;
};

} // namespace

program_t BuildProgram(const std::vector<declaration_t>& declarations, std::vector<diagnostic_t>& errors)
{
    // The builder is good for one program, since Finish moves the result out of it.
    builder_t builder;
    bool overflowed = false;
    // The order matters: numbered words must be known before others are laid out around them, and
    // all names before any body is compiled.
    for (const auto pass : {&builder_t::ReserveFixedWords, &builder_t::Declare, &builder_t::Define}) {
        for (const declaration_t& declaration : declarations) {
            try {
                (builder.*pass)(declaration);
                // Named once, at the declaration that crossed the line.
                if (const std::optional<std::string> overflow = builder.Overflow(); overflow && !overflowed) {
                    overflowed = true;
                    Fail(declaration.where, *overflow);
                }
            } catch (const diagnostic_t& error) {
                errors.push_back(error);
            }
        }
        // Going on would bring false errors, such as an unknown name for each use of a declaration
        // that failed.
        if (!errors.empty())
            break;
    }
    return builder.Finish();
}

} // namespace zorvac
