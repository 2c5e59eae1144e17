/*
 * Turns a source's tokens into a flat list of declarations with their expression and statement
 * trees, by recursive descent. `Parse` builds a `parser_t` for one source, and `File` reads
 * declarations until the end token. The methods share the position `next_`: a method starts at the
 * first token it has to read and leaves the position just after its last, with an introducing word
 * such as `if` or `var` already taken by the caller. Names and constant values are not resolved
 * here, only recorded with their places. A source that does not fit the grammar ends in `Fail`,
 * which does not return.
 */
#include "compiler/syntax.h"

#include "compiler/program.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace zorvac {
namespace {

using token_kind_t = token_t::kind_t;
using expression_kind_t = expression_t::kind_t;
using statement_kind_t = statement_t::kind_t;
using declaration_kind_t = declaration_t::kind_t;

// `Name` refuses these as names. Words such as `enum`, `field` and `float` are not listed, so they
// still serve as names where no rule takes them first.
constexpr std::string_view KEYWORDS[] = {"animate", "break", "continue", "else", "false", "fn",   "for",
                                         "if",      "null",  "return",   "true", "var",   "while"};

// The types that are one word. `field` and `fn` are read in `Type`, since they hold further types.
constexpr std::pair<std::string_view, tag_t> SIMPLE_TYPES[] = {
    {"float", tag_t::number}, {"vector", tag_t::vector}, {"string", tag_t::string}, {"entity", tag_t::entity}};

// The bit operators bind tighter than the comparisons, so that `flags & MASK == 0` means what it says.
constexpr std::pair<std::string_view, int> PRECEDENCE[] = {
    {"||", 1}, {"&&", 2}, {"==", 3}, {"!=", 3}, {"<", 4}, {"<=", 4}, {">", 4},  {">=", 4}, {"|", 5},
    {"^", 6},  {"&", 7},  {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};

// `Action` drops the last character to get the operator, so each entry has to end in `=`.
constexpr std::string_view ASSIGNMENTS[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};

// How deep blocks, expressions and types may nest. The parser, the generator and the tree's destructors all recurse
// once a level, so a bound here keeps a hostile source from running any of them out of stack.
constexpr int MAX_NESTING = 500;

// Takes the operands by value and moves them in, left to right, so that building a parent does not
// copy the subtrees handed over with `std::move`.
template <typename... operands_t>
expression_t Node(expression_kind_t kind, location_t where, const std::string& text, operands_t... operands)
{
    expression_t node{kind, where, text, 0, {}};
    (node.operands.push_back(std::move(operands)), ...);
    return node;
}

expression_t NumberNode(location_t where, float number)
{
    return {expression_kind_t::number, where, "", number, {}};
}

class parser_t {
    // One level deeper for the life of the scope.
    class nested_t {
    public:
        explicit nested_t(parser_t& parser, int levels = 1) : parser_(parser), outer_(parser.depth_)
        {
            // The levels count before the test, so depth 500 passes and 501 fails.
            parser_.depth_ += levels;
            if (parser_.depth_ > MAX_NESTING)
                Fail(parser_.Here(), "nesting is too deep");
        }
        // Puts back the saved depth instead of subtracting, so it need not know how many levels
        // were added.
        ~nested_t() { parser_.depth_ = outer_; }
        nested_t(const nested_t&) = delete;
        nested_t& operator=(const nested_t&) = delete;

    private:
        parser_t& parser_;
        const int outer_;
    };

public:
    explicit parser_t(const source_t& source) : tokens_(Tokenize(source)) {}

    std::vector<declaration_t> File()
    {
        while (Peek().kind != token_kind_t::end)
            Declaration();
        // The move empties the member, so `File` gives its result only once.
        return std::move(declarations_);
    }

private:
    // Looking past the last token gives the last one again, so callers may look ahead without a
    // bounds test. The list must not be empty, or `size() - 1` wraps.
    const token_t& Peek(size_t ahead = 0) const { return tokens_[std::min(next_ + ahead, tokens_.size() - 1)]; }
    // Has no bounds test: callers look at the token first and never take the end token. The
    // reference stays good while parsing goes on, because `tokens_` is not changed after
    // construction.
    const token_t& Take() { return tokens_[next_++]; }
    location_t Here() const { return Peek().where; }

    bool At(std::string_view text, size_t ahead = 0) const
    {
        const token_t& token = Peek(ahead);
        // The kind is tested too, so that a string literal holding `if` or `;` is not taken for
        // the word or symbol.
        return (token.kind == token_kind_t::word || token.kind == token_kind_t::symbol) && token.text == text;
    }

    bool Accept(std::string_view text)
    {
        const bool found = At(text);
        next_ += found;
        return found;
    }

    [[noreturn]] void Expected(const std::string& what, location_t where) const
    {
        Fail(where, "expected " + what + ", found '" + Peek().text + "'");
    }

    [[noreturn]] void Expected(const std::string& what) const { Expected(what, Here()); }

    // A missing ';' belongs at the end of its statement, which blank lines and comments may keep from what follows.
    void Expect(const std::string& text)
    {
        if (!Accept(text))
            Expected("'" + text + "'", text == ";" && next_ > 0 ? tokens_[next_ - 1].where : Here());
    }

    std::string Name()
    {
        if (Peek().kind != token_kind_t::word || std::ranges::count(KEYWORDS, Peek().text))
            Expected("a name");
        return Take().text;
    }

    int Word()
    {
        const float number = Peek().number;
        // Tests the range before the cast, so the conversion to int always fits; 1.5 fails on the
        // `floor` test.
        if (Peek().kind != token_kind_t::number || number != std::floor(number) || number >= MAX_WORDS)
            Expected("a whole number below 65536");
        return static_cast<int>(Take().number);
    }

    // Reads `item, item, ...` and the closing bracket; a last comma is allowed.
    template <typename item_t>
    void List(const std::string& close, item_t item)
    {
        // An empty list never calls `item`. With neither a comma nor the bracket after an item,
        // the loop stops and `Expect` reports it. `item` has to read something or fail.
        while (!At(close)) {
            item();
            if (!Accept(","))
                break;
        }
        Expect(close);
    }

    declaration_t& Add(declaration_kind_t kind)
    {
        // The reference is into a vector that grows, so it holds only until the next `Add`. The
        // place is that of the token now next, not of the word that introduced the declaration.
        declaration_t& declaration = declarations_.emplace_back();
        declaration.kind = kind;
        declaration.where = Here();
        return declaration;
    }

    void Declaration()
    {
        // Functions and enumerations end in a brace, so they return before the `;` that the others
        // need.
        if (Accept("fn"))
            return Function();
        if (Accept("enum"))
            return Enumeration();

        if (Accept("include"))
            Include();
        else if (Accept("crc"))
            Directive(declaration_kind_t::crc);
        else if (Accept("hostfields"))
            Directive(declaration_kind_t::host_fields);
        else if (Accept("const"))
            Constant();
        else if (Accept("var"))
            Storage(declaration_kind_t::global);
        else if (Accept("field"))
            Storage(declaration_kind_t::field);
        else if (Accept("builtin"))
            Builtin();
        else
            Expected("a declaration");
        Expect(";");
    }

    void Include()
    {
        if (Peek().kind != token_kind_t::string)
            Expected("a file name in quotes");
        declaration_t& include = Add(declaration_kind_t::include);
        include.name = Take().text;
    }

    void Directive(declaration_kind_t kind)
    {
        declaration_t& directive = Add(kind);
        directive.number = Word();
    }

    void Constant()
    {
        declaration_t& constant = Add(declaration_kind_t::constant);
        constant.name = Name();
        Expect("=");
        constant.value = Expression();
    }

    void Enumeration()
    {
        // The value for a constant without its own, kept as an expression: `{ A, B = 5, C }` gives
        // A 0, B 5 and C the sum `B + 1`.
        expression_t successor = NumberNode(Here(), 0);
        Expect("{");
        List("}", [&] {
            declaration_t& constant = Add(declaration_kind_t::constant);
            const location_t where = constant.where;
            constant.name = Name();
            constant.value = Accept("=") ? Expression() : successor;
            successor = Node(expression_kind_t::binary, where, "+", Node(expression_kind_t::name, where, constant.name),
                             NumberNode(where, 1));
        });
    }

    // `a, b: type @ word = value`; names that share a line lie one after another.
    void Storage(declaration_kind_t kind)
    {
        const size_t first = declarations_.size();
        do {
            declaration_t& declaration = Add(kind);
            declaration.name = Name();
        } while (Accept(","));

        const bool is_field = kind == declaration_kind_t::field;
        // A field must state its type; a global may leave it out only when `=` follows at once. So
        // `@` always comes after a type, and its size is known below.
        const type_t type = is_field || !At("=") ? Annotation() : type_t();
        std::optional<int> word;
        if (Accept("@"))
            word = Word();
        std::optional<expression_t> value;
        if (!is_field && Accept("="))
            value = Expression();

        // Each name gets its own copy of the value, and its word lies past the one before: `a, b:
        // vector @ 10` puts a at 10 and b at 13.
        for (declaration_t& declaration : std::span(declarations_).subspan(first)) {
            declaration.type = type;
            declaration.value = value;
            declaration.number = word;
            if (word)
                *word += type.words();
        }
    }

    void Builtin()
    {
        declaration_t& builtin = Add(declaration_kind_t::builtin);
        builtin.number = Word();
        if (builtin.number == 0)
            Fail(builtin.where, "builtins are numbered from 1");
        builtin.name = Name();
        builtin.type = Signature(builtin.parameter_names, true);
    }

    void Function()
    {
        declaration_t& function = Add(declaration_kind_t::function);
        function.name = Name();
        function.type = Signature(function.parameter_names, false);
        function.body = Block();
        // `Block` has just taken the closing brace, so the token before `next_` gives its line.
        function.last_line = tokens_[next_ - 1].where.line;
    }

    type_t Annotation()
    {
        Expect(":");
        return Type(false);
    }

    std::optional<tag_t> SimpleType()
    {
        for (const auto& [name, tag] : SIMPLE_TYPES)
            if (Accept(name))
                return tag;
        return std::nullopt;
    }

    type_t Type(bool may_be_any)
    {
        const nested_t nested(*this);
        if (const std::optional<tag_t> simple = SimpleType())
            return *simple;
        if (may_be_any && Accept("any"))
            return tag_t::any;
        // `may_be_any` carries on into the field's contents, so a builtin may take `field any`,
        // but not into a `fn` type.
        if (Accept("field"))
            return FieldOf(Type(may_be_any));
        if (!Accept("fn"))
            Expected("a type");
        std::vector<std::string> names;
        return Signature(names, false);
    }

    // Only builtins learn how many arguments they were given, so only they may have `name?:`, `...` and `any`.
    type_t Signature(std::vector<std::string>& names, bool is_builtin)
    {
        type_t type(tag_t::function);
        // Slot 0 is the result and must come before the parameters; it stays `none` unless `->`
        // follows.
        type.parts.emplace_back();
        Expect("(");
        List(")", [&] {
            if (type.variadic())
                Expected("')'");
            if (is_builtin && Accept("...")) {
                // A bare `...` takes `any`, which still differs from `none` and so makes the type
                // variadic.
                type.rest = SimpleType().value_or(tag_t::any);
                return;
            }
            if (names.size() == MAX_PARAMETERS)
                Fail(Here(), "a function has at most 8 parameters");
            // One token of look-ahead tells `x: float` and `x?: float` from a bare type, which
            // gets an empty name to keep `names` in step with the parameters.
            const bool named = At(":", 1) || At("?", 1);
            names.push_back(named ? Name() : "");
            // Ends as the position of the last parameter without `?`: `(a: float, b?: float)`
            // gives 1, but `(a?: float, b: float)` gives 2.
            if (!(is_builtin && Accept("?")))
                type.required = names.size();
            if (named)
                Expect(":");
            type.parts.push_back(Type(is_builtin));
        });
        if (Accept("->"))
            type.parts[0] = Type(false);
        return type;
    }

    statement_t Begin(statement_kind_t kind) const
    {
        statement_t statement;
        statement.kind = kind;
        statement.where = Here();
        return statement;
    }

    statement_t Block()
    {
        statement_t block = Begin(statement_kind_t::block);
        Expect("{");
        while (!Accept("}")) {
            // Reported where the block opens: the end of the file, or the next function, says nothing about which
            // brace lacks its pair.
            if (Peek().kind == token_kind_t::end || At("fn"))
                Fail(block.where, "'{' is not closed");
            block.body.push_back(Statement());
        }
        return block;
    }

    statement_t Statement()
    {
        const nested_t nested(*this);
        if (At("{"))
            return Block();
        if (Accept("if"))
            return Condition();
        if (Accept("while"))
            return While();
        if (Accept("for"))
            return For();
        statement_t statement = ShortStatement();
        Expect(";");
        return statement;
    }

    statement_t Condition()
    {
        const nested_t nested(*this); // an `else if` is a condition inside the one before
        statement_t condition = Begin(statement_kind_t::condition);
        condition.operands.push_back(Test());
        condition.body.push_back(Block());
        // `body[1]` exists only with an `else`; for `else if` it holds a whole condition.
        if (Accept("else"))
            condition.body.push_back(Accept("if") ? Condition() : Block());
        return condition;
    }

    statement_t While()
    {
        statement_t loop = Begin(statement_kind_t::loop);
        loop.operands.push_back(Test());
        loop.body.push_back(Block());
        loop.body.push_back(Begin(statement_kind_t::block));
        return loop;
    }

    // The condition of `if`, `while` or `for`. A single `=` there is nearly always a comparison mistyped.
    expression_t Test()
    {
        expression_t test = Expression();
        // `=` has no precedence, so the expression stops in front of it. Inside parentheses
        // `Primary` misses its `)` first and reports that.
        if (At("="))
            Fail(Here(), "an assignment is not a value; '==' compares");
        return test;
    }

    statement_t For()
    {
        // The result is a block holding the first part and then the loop, so a variable declared
        // there sits in that block and not in the surrounding one.
        statement_t scope = Begin(statement_kind_t::block);
        statement_t loop = Begin(statement_kind_t::loop);
        if (!At(";"))
            scope.body.push_back(Accept("var") ? Variable() : Action());
        Expect(";");
        loop.operands.push_back(At(";") ? NumberNode(Here(), 1) : Test());
        Expect(";");
        // The step is read before the body, as in the source, but stored after it as `body[1]`. A
        // `{` here means there is none.
        statement_t step = At("{") ? Begin(statement_kind_t::block) : Action();
        loop.body.push_back(Block());
        loop.body.push_back(std::move(step));
        scope.body.push_back(std::move(loop));
        return scope;
    }

    statement_t ShortStatement()
    {
        if (Accept("var"))
            return Variable();
        if (Accept("break"))
            return Begin(statement_kind_t::leave_loop);
        if (Accept("continue"))
            return Begin(statement_kind_t::next_round);
        if (Accept("return"))
            return Return();
        if (Accept("animate"))
            return Animate();
        return Action();
    }

    statement_t Variable()
    {
        statement_t variable = Begin(statement_kind_t::variable);
        variable.text = Name();
        // `var x = 1` leaves the type `none` and `var x: float` leaves no operand; `var x` alone
        // fails for want of a `:`.
        if (!At("="))
            variable.type = Annotation();
        if (Accept("="))
            variable.operands.push_back(Expression());
        return variable;
    }

    statement_t Return()
    {
        statement_t leave = Begin(statement_kind_t::leave_function);
        if (!At(";"))
            leave.operands.push_back(Expression());
        return leave;
    }

    statement_t Animate()
    {
        statement_t animate = Begin(statement_kind_t::animate);
        animate.operands.push_back(Expression());
        Expect(",");
        animate.operands.push_back(Expression());
        return animate;
    }

    // An assignment or a call.
    statement_t Action()
    {
        statement_t action = Begin(statement_kind_t::assignment);
        action.operands.push_back(Expression());
        // `x++` becomes the same tree as `x += 1`: text `+`, operands x and 1.
        if (At("++") || At("--")) {
            action.text = Take().text.substr(1);
            action.operands.push_back(NumberNode(action.where, 1));
        } else if (std::ranges::any_of(ASSIGNMENTS, [&](std::string_view symbol) { return At(symbol); })) {
            action.text = Take().text;
            // `+=` leaves `+`, and plain `=` leaves an empty text.
            action.text.pop_back();
            action.operands.push_back(Expression());
        } else if (action.operands[0].kind == expression_kind_t::call) {
            action.kind = statement_kind_t::call;
        } else {
            Fail(action.where, "expected an assignment or a call");
        }
        return action;
    }

    expression_t Expression()
    {
        const nested_t nested(*this);
        expression_t condition = Binary(1);
        const location_t where = Here();
        if (!Accept("?"))
            return condition;
        expression_t yes = Expression();
        Expect(":");
        return Node(expression_kind_t::choice, where, "", std::move(condition), std::move(yes), Expression());
    }

    // 0 means no binary operator and lies below every `lowest`, which ends the loop in `Binary`.
    int Precedence() const
    {
        for (const auto& [symbol, level] : PRECEDENCE)
            if (At(symbol))
                return level;
        return 0;
    }

    // A run of operators of one level nests to the left, one level for each.
    expression_t Binary(int lowest)
    {
        expression_t left = Unary();
        std::optional<nested_t> nested;
        // `depth` counts the rounds because each one wraps `left` one level deeper, though the
        // parser itself does not recurse for it. `a - b - c` becomes `(a - b) - c`, with depth 2
        // in the second round.
        for (int level = Precedence(), depth = 1; level >= lowest; level = Precedence(), depth++) {
            // Levels replace one another: three rounds add 1, then 2, then 3, not 6 in all.
            nested.reset();
            nested.emplace(*this, depth);
            const token_t& symbol = Take();
            // The right side takes only tighter operators: in `flags & MASK == 0` the `&` has
            // level 7, so `Binary(8)` reads `MASK` and leaves `==`, level 3, to a later round.
            left = Node(expression_kind_t::binary, symbol.where, symbol.text, std::move(left), Binary(level + 1));
        }
        return left;
    }

    expression_t Unary()
    {
        // Postfix operators bind tighter than a sign, and a sign tighter than binary operators:
        // `-a.b * c` is `(-(a.b)) * c`.
        if (!At("-") && !At("!") && !At("~"))
            return Postfix(Primary());
        const nested_t nested(*this);
        const token_t& symbol = Take();
        return Node(expression_kind_t::unary, symbol.where, symbol.text, Unary());
    }

    expression_t Postfix(expression_t node)
    {
        std::optional<nested_t> nested;
        // Each link wraps the node before it, so a chain counts its depth as `Binary` does:
        // `a.b(c)` is a call whose first operand is the member.
        for (int depth = 1; At(".") || At("[") || At("("); depth++) {
            nested.reset();
            nested.emplace(*this, depth);
            const location_t where = Here();
            if (Accept(".")) {
                node = Node(expression_kind_t::member, where, Name(), std::move(node));
            } else if (Accept("[")) {
                node = Node(expression_kind_t::index, where, "", std::move(node), Expression());
                Expect("]");
            } else {
                Expect("(");
                node = Node(expression_kind_t::call, where, "", std::move(node));
                List(")", [&] { node.operands.push_back(Expression()); });
            }
        }
        return node;
    }

    expression_t Primary()
    {
        const location_t where = Here();
        if (Peek().kind == token_kind_t::number)
            return NumberNode(where, Take().number);
        if (Peek().kind == token_kind_t::string)
            return String();
        if (At("true") || At("false"))
            return NumberNode(where, Take().text == "true");
        if (Accept("null"))
            return Node(expression_kind_t::null, where, "");
        // A `.` or `[` where a value should start is a field name or a vector; after a value
        // `Postfix` takes it as member or index.
        if (Accept("."))
            return Node(expression_kind_t::field_name, where, Name());
        if (Accept("["))
            return Vector();
        if (Accept("(")) {
            expression_t inner = Expression();
            Expect(")");
            return inner;
        }
        if (Peek().kind != token_kind_t::word)
            Expected("a value");
        return Node(expression_kind_t::name, where, Name());
    }

    expression_t String()
    {
        expression_t string = Node(expression_kind_t::string, Here(), "");
        // Neighbouring literals join: `"ab" "cd"` gives `abcd`.
        while (Peek().kind == token_kind_t::string)
            string.text += Take().text;
        return string;
    }

    expression_t Vector()
    {
        expression_t vector = Node(expression_kind_t::vector, Here(), "");
        List("]", [&] { vector.operands.push_back(Expression()); });
        // Counted after the list, so two or four components read through and fail here, with the
        // place of the first.
        if (vector.operands.size() != 3)
            Fail(vector.where, "a vector has three components");
        return vector;
    }

    std::vector<token_t> tokens_;
    size_t next_ = 0;
    int depth_ = 0;
    std::vector<declaration_t> declarations_;
};

} // namespace

std::vector<declaration_t> Parse(const source_t& source)
{
    return parser_t(source).File();
}

} // namespace zorvac
