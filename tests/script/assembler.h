// Hand assembler for script function prototypes: builds the prototypes the compiler would,
// instruction by instruction, so the interpreter can be tested without source text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/object.h"
#include "script/opcodes.h"

struct Proto;

class ScriptAsm {
public:
    explicit ScriptAsm(int numparams = 0, bool vararg = false);

    ScriptAsm &Source(const std::string &name);  // chunk name of the main function
    ScriptAsm &MaxStack(int n);
    ScriptAsm &LineDefined(int line);
    ScriptAsm &Upvalues(int n, std::vector<std::string> names = {});

    // Constants; each returns its index (equal constants share a slot).
    int K(scr_Number n);
    int K(const std::string &s);
    int KNil();
    // A register-or-constant operand naming constant k.
    static constexpr int RK(int k) { return MAXSTACK + k; }

    // Instructions; each returns its position. line 0 means "same line as the last one".
    int ABC(OpCode op, int a, int b, int c, int line = 0);
    int ABx(OpCode op, int a, int bx, int line = 0);
    int AsBx(OpCode op, int a, int sbx, int line = 0);
    int Raw(Instruction i, int line = 0);
    int Here() const { return int(code_.size()); }
    // Makes the jump (JMP, FORLOOP, TFORPREP) at pc land on target.
    void JumpTo(int pc, int target);

    // A local-variable record (name active from startpc up to, not including, endpc).
    void Local(const std::string &name, int startpc, int endpc);
    // A nested prototype for CLOSURE; returns its index.
    int Nested(ScriptAsm child);
    // Without line information (line info count 0).
    ScriptAsm &NoLines();

    // Builds the prototype (counted references on everything it holds).
    Proto *Build(scr_State *L, TString *parentSource = nullptr) const;
    // Pushes a new script function of the prototype with the thread's globals.
    void Push(scr_State *L) const;

private:
    struct Konst {
        int type;  // SCR_TNIL, SCR_TNUMBER, SCR_TSTRING
        scr_Number n;
        std::string s;
    };
    struct LocalRec {
        std::string name;
        int startpc;
        int endpc;
    };
    int numparams_;
    bool vararg_;
    int maxstack_ = 10;
    int lineDefined_ = 0;
    int nups_ = 0;
    bool lines_ = true;
    int lastLine_ = 1;
    std::string source_ = "=asm";
    std::vector<std::string> upnames_;
    std::vector<Konst> k_;
    std::vector<Instruction> code_;
    std::vector<int> lineinfo_;
    std::vector<LocalRec> locals_;
    std::vector<ScriptAsm> nested_;
};
