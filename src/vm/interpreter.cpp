// The interpreter. Operands and jump targets were checked by the loader; entity numbers, field offsets, addresses and
// function numbers are the program's to make up, and are checked at every use.
#include "core/command_line.h"
#include "core/console.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "core/system.h"
#include "vm/autocvars.h"
#include "vm/debug/inspect.h"
#include "vm/debug/profile.h"
#include "vm/debug/trace.h"
#include "vm/hooks.h"
#include "vm/storage.h"
#include "vm/threaded_code.h"

#include <algorithm>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr const char* ENTRY_NAMES[PRVM_NUM_MACHINES] = {"SVVM_ExecuteProgram", "CLVM_ExecuteProgram",
                                                        "MVM_ExecuteProgram"};
constexpr double STATE_INTERVAL = 0.1;
constexpr int RUNAWAY_REPORT_MINIMUM = 1000000;
// What a call costs, in statements, against the limit of statements: about what it takes to run.
constexpr int64_t CALL_STATEMENTS = 8;

bool runaway_check = true;

// Short runs go word by word: they were just written that way, and a wider load would have to wait for the stores.
[[gnu::always_inline]] inline void CopyWords(prvm_word_t* to, const prvm_word_t* from, size_t count)
{
    if (count > 16) {
        std::memcpy(to, from, count * sizeof(prvm_word_t));
        return;
    }
    for (size_t i = 0; i < count; i++) {
        to[i].integer = from[i].integer;
        asm("" : "+r"(i)); // keeps the compiler from widening the loop
    }
}

[[gnu::always_inline]] inline void CopyVector(prvm_word_t* to, const prvm_word_t* from)
{
    to[0].integer = from[0].integer;
    to[1].integer = from[1].integer;
    to[2].integer = from[2].integer;
}

// Every local lives at a fixed global, so a call saves the callee's and the return restores them.
[[gnu::always_inline]] inline void PRVM_EnterFunction(prvm_prog_t& vm, prvm_loaded_function_t& function)
{
    prvm_storage_t& storage = *vm.storage;
    const int depth = vm.depth, used = storage.localstack_used, locals = function.locals;
    if (depth >= PRVM_MAX_DEPTH) [[unlikely]]
        PRVM_Error("stack overflow");
    if (locals > PRVM_LOCALSTACK_WORDS - used) [[unlikely]]
        PRVM_Error("PRVM_ExecuteProgram: locals stack overflow in %s", vm.name());

    prvm_stack_t& frame = storage.stack[depth];
    frame.function = vm.current_function;
    frame.statement = vm.current_statement;
    if (function.active_calls++ == 0)
        frame.executed = vm.executed;
    vm.depth = depth + 1;
    vm.current_function = &function;
    storage.localstack_used = used + locals;

    prvm_word_t* const globals = vm.globals.words;
    prvm_word_t* const area = globals + function.parm_start;
    CopyWords(storage.localstack.data() + used, area, locals);
    for (size_t i = 0, count = function.parm_words; i < count; i++)
        area[i].integer = globals[function.parm_sources[i]].integer;
}

// Makes the caller and its CALL current again, and returns where that CALL is.
[[gnu::always_inline]] inline int PR_LeaveFunction(prvm_prog_t& vm)
{
    prvm_storage_t& storage = *vm.storage;
    prvm_loaded_function_t& function = *vm.current_function;
    const prvm_stack_t& frame = storage.stack[--vm.depth];
    if (--function.active_calls == 0) {
        function.total.statements += vm.executed.statements - frame.executed.statements;
        function.total.builtins += vm.executed.builtins - frame.executed.builtins;
    }
    vm.current_function = frame.function;
    vm.current_statement = frame.statement;

    const int locals = function.locals;
    storage.localstack_used -= locals;
    CopyWords(vm.globals.words + function.parm_start, storage.localstack.data() + storage.localstack_used, locals);
    return frame.statement;
}

[[gnu::cold]] void ReportRunaway()
{
    if (!runaway_check)
        return;
    PRVM_Profile(PRVM_PROFILE_ALL, RUNAWAY_REPORT_MINIMUM);
    PRVM_Error("%s runaway loop counter hit limit of %d jumps\ntip: read above for list of most-executed functions",
               prog->name(), PRVM_RUNAWAY_JUMPS);
}

// Never reached while the check is off: the limit is then out of reach.
[[gnu::cold]] void ReportRunawayStatements()
{
    PRVM_Profile(PRVM_PROFILE_ALL, RUNAWAY_REPORT_MINIMUM);
    PRVM_Error("%s runaway loop counter hit limit of %lld statements\ntip: read above for list of most-executed "
               "functions",
               prog->name(), static_cast<long long>(PRVM_RUNAWAY_STATEMENTS));
}

[[gnu::cold]] void WarnAboutWorldWrite(int position)
{
    const prvm_def_t* def = PRVM_ED_FieldAtOfs(position);
    Con_DevPrintf("WARNING: assignment to world.%s (field %i) in %s\n", def ? def->name : "", position, prog->name());
}

void SetState(float frame, prvm_func_t think)
{
    if (!prog->supports_state)
        PRVM_Error("OP_STATE not supported by %s", prog->name());
    const prvm_edict_t& self = PRVM_EDICT_NUM(prog->globals.get(prog->global.self));
    self.set(prog->field.nextthink, static_cast<float>(prog->globals.get(prog->global.time) + STATE_INTERVAL));
    self.set(prog->field.frame, frame);
    self.set(prog->field.think, think);
}

vec3_t ToVector(const prvm_word_t* words)
{
    return {words[0].real, words[1].real, words[2].real};
}

// True unless all but the sign is 0: this serves floats, -0.0 included, and the numbers of everything else.
bool IsTrue(const prvm_word_t& word)
{
    return (word.integer & INT32_MAX) != 0;
}

// (float)(SaturateToInt(value) | bits), as BITOR has it. In range, x86 converts there and back without leaving the
// vector registers: a trip through the integer ones is the slowest link of a remainder, whose result the next
// statement often waits for. The broadcast is the cheapest way into a vector register (a set of one lane alone goes
// through an integer one), and only lane 0 is read.
[[gnu::always_inline]] inline float TruncatedOr(float value, int32_t bits)
{
#if defined(__SSE2__)
    if (value > static_cast<float>(INT32_MIN) && value < static_cast<float>(INT32_MAX)) [[likely]] {
        const __m128i whole = _mm_or_si128(_mm_cvttps_epi32(_mm_set1_ps(value)), _mm_cvtsi32_si128(bits));
        return _mm_cvtss_f32(_mm_cvtepi32_ps(whole));
    }
#endif
    return static_cast<float>(SaturateToInt(value) | bits);
}

// What a run keeps when it changes loops.
struct run_t {
    const char* machine_name;
    int exit_depth;
    bool count_statements;
    int next_statement;
    uint32_t jumps_left = PRVM_RUNAWAY_JUMPS;
};

// Where a loop stands. It must stay in registers, so every member function is inlined.
struct cursor_t {
    prvm_prog_t& vm;
    const prvm_statement_t* const code;
    prvm_word_t* const globals = vm.globals.words;
    prvm_word_t* const fields = vm.world().words;
    const prvm_statement_t* st = nullptr;
    // Statements are not counted one by one: as many have run since the last sync as lie between here and `st`.
    // A jump moves it along, also beyond the code.
    uintptr_t count_base = 0;
    uint32_t jumps_left = 0;
    int64_t statement_limit = vm.storage->statement_limit; // a copy of the machine's, for the jumps

    [[gnu::always_inline]] void continue_at(int statement)
    {
        st = code + statement;
        count_base = reinterpret_cast<uintptr_t>(st);
    }

    // Counts the statements run so far, the present one included.
    [[gnu::always_inline]] void count()
    {
        const auto next = reinterpret_cast<uintptr_t>(st + 1);
        const auto count = static_cast<int64_t>((next - count_base) / sizeof *st); // never negative
        count_base = next;
        vm.current_function->own.statements += count;
        vm.executed.statements += count;
    }

    // Tells the machine of the statements run so far and of the present one.
    [[gnu::always_inline]] void sync()
    {
        count();
        vm.current_statement = static_cast<int>(st - code);
    }

    template <typename... Args>
    [[gnu::always_inline]] void require(bool condition, const char* format, Args... args)
    {
        if (!condition) [[unlikely]] {
            sync();
            PRVM_Error(format, args...);
        }
    }

    [[gnu::always_inline]] void jump(uint16_t operand)
    {
        const intptr_t distance = static_cast<int16_t>(operand);
        if (--jumps_left == 0) [[unlikely]] {
            sync();
            vm.current_statement += static_cast<int>(distance);
            ReportRunaway();
        }
        const auto pending = static_cast<int64_t>((reinterpret_cast<uintptr_t>(st + 1) - count_base) / sizeof *st);
        if (vm.executed.statements + pending > statement_limit) [[unlikely]] {
            sync();
            ReportRunawayStatements();
        }
        st += distance;
        count_base += (distance - 1) * sizeof *st;
    }

    [[gnu::always_inline]] bool is_edict(uint32_t number) const
    {
        return number < static_cast<uint32_t>(vm.allocated_edicts);
    }

    // The field b of entity a.
    [[gnu::always_inline]] const prvm_word_t* field(size_t words)
    {
        const uint32_t entity = globals[st->a].integer, offset = globals[st->b].integer, size = vm.entityfields;
        require(is_edict(entity), "%s Progs attempted to read an out of bounds edict number", vm.name());
        require(uint64_t{offset} + words <= size, "%s attempted to read an invalid field in an edict (%i)", vm.name(),
                offset);
        return fields + (entity * size + offset);
    }

    // Stores its position in c.
    [[gnu::always_inline]] uint32_t address()
    {
        const uint32_t entity = globals[st->a].integer, offset = globals[st->b].integer, size = vm.entityfields;
        require(is_edict(entity), "%s Progs attempted to address an out of bounds edict number", vm.name());
        require(offset < size, "%s attempted to address an invalid field (%i) in an edict", vm.name(), offset);
        const uint32_t position = entity * size + offset;
        globals[st->c].integer = static_cast<int32_t>(position);
        return position;
    }

    [[gnu::always_inline]] prvm_word_t* writable(uint32_t position, size_t words)
    {
        require(uint64_t{position} + words <= vm.storage->field_area_words,
                "%s attempted to write to an out of bounds edict (%i)", vm.name(), position);
        if (position < static_cast<uint32_t>(vm.entityfields) && !vm.allow_world_writes) [[unlikely]]
            WarnAboutWorldWrite(static_cast<int>(position));
        return fields + position;
    }

    [[gnu::always_inline]] const char* string(uint16_t operand)
    {
        vm.current_statement = static_cast<int>(st - code); // for the warning about a bad one
        return PRVM_StringText({globals[operand].integer});
    }

    // Returns what it stored, for a fused handler to go on with.
    [[gnu::always_inline]] float divide(float dividend)
    {
        const float divisor = globals[st->b].real;
        if (divisor != 0) [[likely]] {
            const float quotient = dividend / divisor;
            globals[st->c].real = quotient;
            return quotient;
        }
        if (developer) {
            sync();
            VM_Warning("Attempted division by zero in %s\n", vm.name());
        }
        globals[st->c].real = 0;
        return 0;
    }

    // Each statement stores its result before the next reads its other operand, which may be the same word; only the
    // operand that is the result just stored comes from a register.
    [[gnu::always_inline]] float remainder(float dividend)
    {
        const float quotient = divide(dividend);
        st++;
        const float whole = TruncatedOr(quotient, SaturateToInt(globals[st->b].real));
        globals[st->c].real = whole;
        st++;
        const float product = globals[st->a].real * whole;
        globals[st->c].real = product;
        st++;
        const float difference = globals[st->a].real - product;
        globals[st->c].real = difference;
        return difference;
    }

    [[gnu::always_inline]] void call(const run_t& run)
    {
        sync();
        statement_limit = vm.storage->statement_limit -= CALL_STATEMENTS;
        if (vm.executed.statements > statement_limit) [[unlikely]]
            ReportRunawayStatements();
        vm.argc = static_cast<int>(st->op) - static_cast<int>(prvm_op_t::CALL0);
        const uint32_t number = globals[st->a].integer;
        require(number != 0, "NULL function in %s", vm.name());
        require(number < vm.functions.size(), "%s CALL outside the program", vm.name());

        prvm_loaded_function_t& callee = vm.functions[number];
        callee.calls++;
        if (!callee.is_builtin()) {
            PRVM_EnterFunction(vm, callee);
            continue_at(callee.first_statement);
            return;
        }

        vm.current_function->own.builtins++;
        vm.executed.builtins++;
        PRVM_FindBuiltin(callee)();
        prog = &vm;
        if (vm.depth == 0) [[unlikely]] // the machine was reset under us
            Host_Error("prog stack underflow in %s", run.machine_name);
        statement_limit = vm.storage->statement_limit; // a nested run may have made calls
        st++;
    }

    // Returns where the caller's CALL is. The machine's present statement becomes that.
    [[gnu::always_inline]] int leave()
    {
        count();
        CopyVector(globals + PRVM_OFS_RETURN, globals + st->a);
        return PR_LeaveFunction(vm);
    }
};

// A traced statement prints a line, which takes far longer than running it: a program that turns tracing on and loops
// would otherwise print for many minutes within its run's limit of statements.
unsigned ProfileStatement(prvm_prog_t& vm, cursor_t& at)
{
    const prvm_statement_t& statement = *at.st;
    if (vm.trace) {
        PRVM_PrintStatement(statement);
        at.statement_limit = vm.storage->statement_limit -= static_cast<int64_t>(PRVM_LINE_STATEMENTS);
    }
    vm.storage->statement_profile[&statement - vm.statements.data()]++;
    return statement.is_known() ? static_cast<unsigned>(statement.op) : unsigned{HANDLER_BAD_OPCODE};
}

// Runs until the run ends, which gives true, or until the other loop is wanted. Each handler jumps straight to the
// next one, which gives the processor a branch to predict for each. Vectors go component by component, in order.
// clang-format off
template <bool Profiling>
bool RunLoop(prvm_prog_t& vm, run_t& run)
{
#define FUSED_LABELS(op, condition) &&op##_IF, &&op##_IFNOT,
#define PAIR_LABELS(one, one_sign, two, two_sign) &&one##_##two##_L, &&one##_##two##_R,
#define LAST_LABELS(op, sign) &&op##_LAST_A, &&op##_LAST_B,
    static const void* const handlers[] = {
        &&RETURN, &&MUL_F, &&MUL_V, &&MUL_FV, &&MUL_VF, &&DIV, &&ADD_F, &&ADD_V, &&SUB_F, &&SUB_V,
        &&EQ_F, &&EQ_V, &&EQ_S, &&EQ_E, &&EQ_E, &&NE_F, &&NE_V, &&NE_S, &&NE_E, &&NE_E, &&LE, &&GE, &&LT, &&GT,
        &&FIELD, &&FIELD_V, &&FIELD, &&FIELD, &&FIELD, &&FIELD, &&ADDRESS,
        &&STORE, &&STORE_V, &&STORE, &&STORE, &&STORE, &&STORE,
        &&STOREP, &&STOREP_V, &&STOREP, &&STOREP, &&STOREP, &&STOREP,
        &&RETURN, &&NOT_F, &&NOT_V, &&NOT_S, &&NOT_ENT, &&NOT_ENT, &&IF, &&IFNOT,
        &&CALL, &&CALL, &&CALL, &&CALL, &&CALL, &&CALL, &&CALL, &&CALL, &&CALL,
        &&STATE, &&GOTO, &&AND, &&OR, &&BITAND, &&BITOR,
        &&BAD_OPCODE, &&ADDRESS_STOREP, &&ADDRESS_STOREP_V, &&ADDRESS_FIELD, &&REMAINDER, &&REMAINDER_OF_LAST,
        PRVM_FUSED_TESTS(FUSED_LABELS)
        PRVM_ARITHMETIC_PAIRS(PAIR_LABELS) PRVM_LAST_READERS(LAST_LABELS)
    };
    static_assert(std::size(handlers) == PRVM_NUM_HANDLERS);

    cursor_t at{vm, (Profiling ? vm.statements : vm.storage->threaded_code).data()};
    at.jumps_left = run.jumps_left;
    at.continue_at(run.next_statement);
    const int exit_depth = run.exit_depth;
    // The word that the last arithmetic or one-word field read stored, for a statement that the threading found to read
    // it next: that statement then waits on no store and load of it.
    float last = 0;

#define A at.globals[at.st->a]
#define B at.globals[at.st->b]
#define C at.globals[at.st->c]
#define DISPATCH goto* handlers[Profiling ? ProfileStatement(vm, at) : static_cast<unsigned>(at.st->op)]
#define NEXT at.st++; DISPATCH
#define JUMP_IF(condition) if (condition) { at.jump(at.st->b); DISPATCH; } NEXT
#define VECTORS [[maybe_unused]] prvm_word_t *const a = &A, *const b = &B, *const c = &C
#define EACH(expression) _Pragma("GCC unroll 3") for (int i = 0; i < 3; i++) c[i].real = expression
    DISPATCH;

ADD_F:    last = A.real + B.real; C.real = last; NEXT;
SUB_F:    last = A.real - B.real; C.real = last; NEXT;
MUL_F:    last = A.real * B.real; C.real = last; NEXT;
DIV:      last = at.divide(A.real); NEXT;
REMAINDER: last = at.remainder(A.real); NEXT;
REMAINDER_OF_LAST: last = at.remainder(last); NEXT;
BITAND:   C.real = static_cast<float>(SaturateToInt(A.real) & SaturateToInt(B.real)); NEXT;
BITOR:    C.real = TruncatedOr(A.real, SaturateToInt(B.real)); NEXT;

ADD_V:    { VECTORS; EACH(a[i].real + b[i].real); } NEXT;
SUB_V:    { VECTORS; EACH(a[i].real - b[i].real); } NEXT;
MUL_FV:   { VECTORS; const float scale = a->real; EACH(scale * b[i].real); } NEXT;
MUL_VF:   { VECTORS; const float scale = b->real; EACH(a[i].real * scale); } NEXT;
MUL_V:    last = Dot(ToVector(&A), ToVector(&B)); C.real = last; NEXT;

EQ_V:     C.real = ToVector(&A) == ToVector(&B); NEXT;
NE_V:     C.real = ToVector(&A) != ToVector(&B); NEXT;
EQ_S:     { const bool equal = std::strcmp(at.string(at.st->a), at.string(at.st->b)) == 0; C.real = equal; } NEXT;
NE_S:     { const int order = std::strcmp(at.string(at.st->a), at.string(at.st->b)); C.real = static_cast<float>(order); } NEXT;
#define TEST_HANDLERS(op, condition) \
op:         C.real = (condition); NEXT; \
op##_IF:    if (condition) { C.real = 1; at.st++; at.jump(at.st->b); DISPATCH; } C.real = 0; at.st++; NEXT; \
op##_IFNOT: if (condition) { C.real = 1; at.st++; NEXT; } C.real = 0; at.st++; at.jump(at.st->b); DISPATCH;
    PRVM_FUSED_TESTS(TEST_HANDLERS)
// The second reads the first's result from a register, and its other operand after the first has stored.
#define PAIR_HANDLERS(one, one_sign, two, two_sign) \
one##_##two##_L: { const float result = A.real one_sign B.real; C.real = result; at.st++; last = result two_sign B.real; C.real = last; } NEXT; \
one##_##two##_R: { const float result = A.real one_sign B.real; C.real = result; at.st++; last = A.real two_sign result; C.real = last; } NEXT;
    PRVM_ARITHMETIC_PAIRS(PAIR_HANDLERS)
#define LAST_HANDLERS(op, sign) \
op##_LAST_A: last = last sign B.real; C.real = last; NEXT; \
op##_LAST_B: last = A.real sign last; C.real = last; NEXT;
    PRVM_LAST_READERS(LAST_HANDLERS)

NOT_F:    C.real = !IsTrue(A); NEXT;
NOT_V:    C.real = IsZero(ToVector(&A)); NEXT;
NOT_S:    C.real = A.integer == 0 || *at.string(at.st->a) == 0; NEXT;
NOT_ENT:  C.real = A.integer == 0; NEXT;
AND:      C.real = IsTrue(A) && IsTrue(B); NEXT;
OR:       C.real = IsTrue(A) || IsTrue(B); NEXT;

STORE:    B.integer = A.integer; NEXT;
STORE_V:  CopyVector(&B, &A); NEXT;
FIELD:    { const prvm_word_t* field = at.field(1); C.integer = field->integer; last = field->real; } NEXT;
FIELD_V:  { const prvm_word_t* field = at.field(3); CopyVector(&C, field); } NEXT;
ADDRESS:  at.address(); NEXT;
STOREP:   { prvm_word_t* field = at.writable(B.integer, 1); field->integer = A.integer; } NEXT;
STOREP_V: { prvm_word_t* field = at.writable(B.integer, 3); CopyVector(field, &A); } NEXT;
ADDRESS_STOREP:
    { const uint32_t position = at.address(); at.st++; prvm_word_t* field = at.writable(position, 1); field->integer = A.integer; } NEXT;
ADDRESS_STOREP_V:
    { const uint32_t position = at.address(); at.st++; prvm_word_t* field = at.writable(position, 3); CopyVector(field, &A); } NEXT;
ADDRESS_FIELD:
    { const prvm_word_t& field = at.fields[at.address()]; at.st++; C.integer = field.integer; last = field.real; } NEXT;
STATE:    at.sync(); SetState(A.real, {B.integer}); NEXT;

IF:       JUMP_IF(IsTrue(A));
IFNOT:    JUMP_IF(!IsTrue(A));
GOTO:     at.jump(at.st->a); DISPATCH;
CALL:     at.call(run); DISPATCH;
RETURN:
    {
        const int call = at.leave();
        if (vm.depth <= exit_depth)
            return true;
        if (Profiling ? !vm.trace && !run.count_statements : vm.trace) [[unlikely]] {
            run.next_statement = call + 1;
            run.jumps_left = at.jumps_left;
            return false;
        }
        at.continue_at(call + 1);
    }
    DISPATCH;

BAD_OPCODE:
    at.sync();
    PRVM_Error("Bad opcode %i in %s", static_cast<int>(vm.statements[vm.current_statement].op), vm.name());
}
// clang-format on

prvm_loaded_function_t& EntryFunction(prvm_func_t function, const char* missing)
{
    const char* entry_name = ENTRY_NAMES[PRVM_CurrentProgNumber()];
    if (!function || !IsValidIndex(function.number, prog->functions)) {
        // Only an entity that exists: the error to report is the missing function.
        if (const int self = prog->globals.get(prog->global.self).number; self > 0 && self < prog->allocated_edicts)
            PRVM_ED_PrintNumber(self);
        PRVM_Error("%s: %s", entry_name, missing);
    }
    prvm_loaded_function_t& entry = prog->functions[function.number];
    if (entry.is_builtin())
        PRVM_Error("%s: %s is builtin #%u and can not be run by the engine", entry_name, entry.name,
                   entry.builtin_number());
    return entry;
}

void Run(prvm_prog_t& vm, prvm_loaded_function_t& function)
{
    run_t run{vm.name(), vm.depth, static_cast<bool>(prvm_statementprofiling), function.first_statement};
    // A run that a builtin starts shares the limit of the run that called the builtin.
    if (vm.depth == 0)
        vm.storage->statement_limit = runaway_check ? vm.executed.statements + PRVM_RUNAWAY_STATEMENTS : INT64_MAX;
    vm.trace = static_cast<bool>(prvm_tracezc);

    // The frame may be abandoned by an error that is not this machine's, and so never comes to PRVM_Crash.
    const scope_exit_t restore([&vm, depth = vm.depth, argc = vm.argc] {
        PRVM_UnwindTo(vm, depth);
        vm.argc = argc;
    });

    PRVM_EnterFunction(vm, function);
    vm.current_statement = function.first_statement;
    function.calls++;
    while (!(vm.trace || run.count_statements ? RunLoop<true>(vm, run) : RunLoop<false>(vm, run))) {
    }
}

} // namespace

void PRVM_InitInterpreter()
{
    runaway_check = !COM_CheckParm("-norunaway");
}

prvm_builtin_t PRVM_FindBuiltin(const prvm_loaded_function_t& function)
{
    const auto builtins = prog->settings.builtins;
    const unsigned number = function.builtin_number();
    if (number >= builtins.size() || !builtins[number]) [[unlikely]]
        PRVM_Error("No such builtin #%i in %s; most likely cause: outdated engine build. Try updating!",
                   static_cast<int>(number), prog->name());
    return builtins[number];
}

void PRVM_UnwindTo(prvm_prog_t& vm, int depth)
{
    while (vm.depth > depth)
        PR_LeaveFunction(vm);
}

void PRVM_ExecuteProgram(prvm_func_t function, const char* missing, prvm_temp_strings_t temp_strings)
{
    const double start_time = Sys_DoubleTime();
    prvm_loaded_function_t& entry = EntryFunction(function, missing);
    const prvm_machine_t machine = PRVM_CurrentProgNumber();
    std::optional<prvm_temp_scope_t> released;
    if (temp_strings == prvm_temp_strings_t::released)
        released.emplace();
    const size_t temp_strings_before = prog->temp_strings_used;

    PRVM_UpdateAutocvars();
    Run(*prog, entry);

    if (developer_insane && prog->temp_strings_used > temp_strings_before)
        Con_DevPrintf("%s: %s used %i bytes of tempstrings\n", ENTRY_NAMES[machine], entry.name,
                      static_cast<int>(prog->temp_strings_used - temp_strings_before));
    entry.total_time += Sys_DoubleTime() - start_time;
    if (machine == PRVM_SERVERPROG)
        vm_hooks.flush_broadcasts();
}
