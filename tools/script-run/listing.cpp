/*
 * Writes a compiled function as text: a header, one line for each instruction, then its constants,
 * locals and upvalues. ListFunction finishes a function before it recurses into the nested ones,
 * so a parent comes before its children. Constant and NoteRK supply the values shown after ";".
 * Printed instruction positions count from 1, while constants, locals, upvalues and functions are
 * numbered from 0.
 */
#include "tools/script-run/listing.h"

#include <cstdio>

#include "script/object.h"
#include "script/opcodes.h"

namespace {

// Formats into a fixed buffer, so one call gives at most 511 characters and vsnprintf cuts the
// rest.
std::string Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char *fmt, ...)
{
    char buff[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buff, sizeof buff, fmt, ap);
    va_end(ap);
    return buff;
}

std::string Constant(const Proto *f, int i)
{
    // The index may come straight from an instruction's operand, so it is checked before the table
    // is read.
    if (i < 0 || i >= f->sizek)
        return "?";
    const TValue *o = &f->k[i];
    if (ttisnumber(o)) {
        char buff[64];
        scrObject_num2str(nvalue(o), buff, sizeof buff);
        return buff;
    }
    if (ttisstring(o)) {
        std::string s = "\"";
        const TString *ts = tsvalue(o);
        // Runs by the stored length, not to a terminator, so zero bytes inside the string are
        // shown too.
        for (uint32_t j = 0; j < ts->len; j++) {
            const unsigned char c = static_cast<unsigned char>(getstr(ts)[j]);
            if (c == '"' || c == '\\') {
                s += '\\';
                s += char(c);
            } else if (c < 32 || c >= 127) {
                // Always three decimal digits, so a digit that follows cannot be read as part of
                // the escape: a newline becomes \010.
                s += Printf("\\%03d", c);
            } else {
                s += char(c);
            }
        }
        return s + "\"";
    }
    return "nil";
}

// A register-or-constant operand: constants are shown by value in the comment.
void NoteRK(const Proto *f, int x, std::string &note)
{
    // Values below MAXSTACK are registers and get no note; MAXSTACK + 3 means constant 3.
    if (x < MAXSTACK)
        return;
    if (!note.empty())
        note += " ";
    note += Constant(f, x - MAXSTACK);
}

}  // namespace

void ListFunction(const Proto *f, std::string &out)
{
    const char *source = f->source ? getstr(f->source) : "?";
    if (*source == '@' || *source == '=')
        source++;
    out += Printf("%s <%s:%d> (%d instructions)\n", f->lineDefined == 0 ? "main" : "function", source, f->lineDefined,
                  f->sizecode);
    out += Printf("%d%s params, %d stack, %d upvalues, %d locals, %d constants, %d functions\n", int(f->numparams),
                  f->is_vararg ? "+" : "", int(f->maxstacksize), int(f->nups), f->sizelocvars, f->sizek, f->sizep);
    for (int pc = 0; pc < f->sizecode; pc++) {
        const Instruction i = f->code[pc];
        const OpCode op = GET_OPCODE(i);
        const int a = GETARG_A(i);
        const int b = GETARG_B(i);
        const int c = GETARG_C(i);
        const int bx = GETARG_Bx(i);
        const int sbx = GETARG_sBx(i);
        const int line = (pc < f->sizelineinfo) ? f->lineinfo[pc] : 0;
        std::string operands;
        std::string note;
        // Must come before the name lookup below, which would read past scrOpcode_opnames for an
        // unknown opcode.
        if (op >= NUM_OPCODES) {
            out += Printf("\t%d\t[%d]\t?%-8d\n", pc + 1, line, int(op));
            continue;
        }
        switch (getOpMode(op)) {
        case iABC:
            operands = Printf("%d %d %d", a, b, c);
            if (testOpMode(op, OpModeBrk))
                NoteRK(f, b, note);
            if (testOpMode(op, OpModeCrk))
                NoteRK(f, c, note);
            break;
        case iABx:
            operands = Printf("%d %d", a, bx);
            if (testOpMode(op, OpModeK))
                note = Constant(f, bx);
            break;
        case iAsBx:
            operands = Printf("%d %d", a, sbx);
            // The offset counts from the following instruction, and positions are printed from 1,
            // hence the 2. At pc 4, printed as 5, an offset of 3 gives "to 9".
            note = Printf("to %d", pc + 2 + sbx);
            break;
        }
        if (op == OP_JMP)
            operands = Printf("%d", sbx);
        // Replaces any earlier note: bx is an index into f->p, whose functions are listed below in
        // that order.
        if (op == OP_CLOSURE)
            note = Printf("function %d", bx);
        out += Printf("\t%d\t[%d]\t%-9s\t%s", pc + 1, line, scrOpcode_opnames[op], operands.c_str());
        if (!note.empty())
            out += "\t; " + note;
        out += "\n";
    }
    out += Printf("constants (%d):\n", f->sizek);
    for (int k = 0; k < f->sizek; k++)
        out += Printf("\t%d\t%s\n", k, Constant(f, k).c_str());
    out += Printf("locals (%d):\n", f->sizelocvars);
    for (int l = 0; l < f->sizelocvars; l++) {
        const LocVar &v = f->locvars[l];
        // Both ends are shifted by one to match the instruction positions printed above.
        out += Printf("\t%d\t%s\t%d\t%d\n", l, v.varname ? getstr(v.varname) : "?", v.startpc + 1, v.endpc + 1);
    }
    out += Printf("upvalues (%d):\n", f->sizeupvalues);
    for (int u = 0; u < f->sizeupvalues; u++)
        out += Printf("\t%d\t%s\n", u, f->upvalues[u] ? getstr(f->upvalues[u]) : "?");
    for (int p = 0; p < f->sizep; p++) {
        out += "\n";
        ListFunction(f->p[p], out);
    }
}
