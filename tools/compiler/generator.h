// Checks the types of one function, or of one constant expression, and turns it into instructions.
#pragma once

#include "compiler/emitter.h"

#include <unordered_map>

namespace zorvac {

class generator_t {
public:
    explicit generator_t(module_t& module) : module_(module), out_(module) {}

    // A generator serves for one call of either.
    value_t Evaluate(const expression_t& expression, const type_t& wanted = tag_t::any);
    void Function(const declaration_t& function, function_record_t& record);

private:
    // Somewhere a value lies: by itself, or in the field `field` of the entity `value`.
    struct place_t {
        value_t value;
        std::optional<value_t> field;

        const type_t& type() const { return field ? field->type.contents() : value.type; }
    };

    struct loop_t {
        label_t next_round, end;
    };

    // expressions.cpp
    value_t Value(const expression_t& expression, const type_t& wanted = tag_t::any);
    value_t ValueBefore(const expression_t& expression, const expression_t& later, const type_t& wanted = tag_t::any);
    value_t Unchecked(const expression_t& expression);
    value_t Name(const expression_t& name);
    value_t FieldName(const expression_t& name);
    value_t Vector(const expression_t& vector);
    value_t Operation(const expression_t& operation);
    value_t Logic(const expression_t& logic);
    value_t Choice(const expression_t& choice);
    value_t Call(const expression_t& call);
    void PassArguments(const type_t& function, std::span<const expression_t> arguments);
    place_t Locate(const expression_t& expression);
    place_t Member(const expression_t& member);
    value_t Load(const place_t& place, int mark);
    void Branch(const expression_t& condition, bool when, label_t& target);
    void BranchOnValue(const expression_t& condition, bool when, label_t& target);

    // statements.cpp
    void Statement(const statement_t& statement);
    void Block(const statement_t& block);
    void Declare(const std::string& name, const value_t& variable);
    void Variable(const statement_t& variable);
    void Assignment(const statement_t& assignment);
    value_t AssignedValue(const statement_t& assignment, const place_t& target);
    void Condition(const statement_t& condition);
    void Loop(const statement_t& statement);
    loop_t& InnermostLoop();
    void Return(const statement_t& leave);
    void Animate(const statement_t& animate);

    module_t& module_;
    emitter_t out_;
    type_t result_;
    std::vector<std::pair<std::string, value_t>> locals_; // innermost last
    std::unordered_map<std::string, size_t> local_names_; // the place in locals_ of each named one
    loop_t* loop_ = nullptr;
};

bool ContainsCall(const expression_t& expression);

// Fails unless `wanted` accepts `given`.
void CheckType(location_t where, const type_t& given, const type_t& wanted);

} // namespace zorvac
