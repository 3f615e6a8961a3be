#pragma once

#include <cstdint>

namespace zvengine {

// The instruction set. One line per opcode: name, operand use, effect. The enum, the name table
// of the disassembler and the dispatch table of the VM are all generated from this one list.
//
// Notation: R[x] is a register of the current frame, G[x] a global, K[x] the constant pool,
// pc a code index. Integers of every width live in a register as int64 kept within their type's
// range; Boolean is 0/1; Char its UTF-16 code. "M" opcodes move managed values (strings,
// arrays, records, sets, variants, objects): they count references and release what they
// overwrite. Jump targets are absolute code indices.
//
// Notes: registers at or above the frame size form the call area; a callee's frame starts at its
// call area, so its Result is the area's first slot and its parameters follow.
//
// Pins: a pointer into an array or record (a var argument, a with record, an assignment target
// whose value calls code) must outlive a callee that resizes or replaces that container. The
// ELEMPIN/FIELDPIN forms pin the container into a pin register; a pinned object whose count
// drops to zero is destroyed only when UNPIN lets go. Pins leave the reference count alone, so
// copy-on-write still sees an unshared container and writes through the pointer stay visible.
// The routine's pin registers are released on return and by unwinding (TProto::PinRegs).
#define ZV_OPCODES(OP) \
  OP(NOP,      "-          nothing") \
  OP(MOV,      "A B        R[A] := R[B]") \
  OP(MOVM,     "A B        R[A] := R[B] (managed copy)") \
  OP(MOVSTEAL, "A B        R[A] := R[B]; R[B] := nil (managed, no counting)") \
  OP(MOVINIT,  "A B        R[A] := R[B] (managed copy into an uninitialised slot)") \
  OP(CLR,      "A          release R[A], R[A] := nil") \
  OP(LDI,      "A B        R[A].I := B") \
  OP(LDK,      "A B        R[A] := K[B] (unmanaged)") \
  OP(LDKM,     "A B        R[A] := K[B] (managed constant)") \
  OP(GETG,     "A B        R[A] := G[B]") \
  OP(GETGM,    "A B        R[A] := G[B] (managed)") \
  OP(SETG,     "A B        G[A] := R[B]") \
  OP(SETGM,    "A B        G[A] := R[B] (managed)") \
  OP(LEA,      "A B        R[A].P := @R[B]") \
  OP(LEAG,     "A B        R[A].P := @G[B]") \
  OP(LDP,      "A B        R[A] := R[B].P^") \
  OP(LDPM,     "A B        R[A] := R[B].P^ (managed)") \
  OP(STP,      "A B        R[A].P^ := R[B]") \
  OP(STPM,     "A B        R[A].P^ := R[B] (managed)") \
  OP(INITV,    "A B        R[A] := fresh value of type B (static array, record)") \
  OP(INITP,    "A B        R[A].P^ := fresh value of type B") \
  OP(ADD,      "A B C      R[A] := R[B] + R[C] (int64)") \
  OP(SUB,      "A B C      R[A] := R[B] - R[C] (int64)") \
  OP(MUL,      "A B C      R[A] := R[B] * R[C] (int64)") \
  OP(ADD32,    "A B C      R[A] := R[B] + R[C] (wraps at 32 bits)") \
  OP(SUB32,    "A B C      R[A] := R[B] - R[C] (wraps at 32 bits)") \
  OP(MUL32,    "A B C      R[A] := R[B] * R[C] (wraps at 32 bits)") \
  OP(ADDK,     "A B C      R[A] := R[B] + C (int64)") \
  OP(ADDK32,   "A B C      R[A] := R[B] + C (wraps at 32 bits)") \
  OP(MULK32,   "A B C      R[A] := R[B] * C (wraps at 32 bits)") \
  OP(DIV,      "A B C      R[A] := R[B] div R[C]") \
  OP(MOD,      "A B C      R[A] := R[B] mod R[C]") \
  OP(NEG,      "A B        R[A] := -R[B]") \
  OP(BAND,     "A B C      R[A] := R[B] and R[C]") \
  OP(BOR,      "A B C      R[A] := R[B] or R[C]") \
  OP(BXOR,     "A B C      R[A] := R[B] xor R[C]") \
  OP(BANDK,    "A B C      R[A] := R[B] and C") \
  OP(BORK,     "A B C      R[A] := R[B] or C") \
  OP(BXORK,    "A B C      R[A] := R[B] xor C") \
  OP(BNOTI,    "A B        R[A] := not R[B] (bitwise)") \
  OP(LNOT,     "A B        R[A] := not R[B] (Boolean)") \
  OP(SHL,      "A B C      R[A] := R[B] shl R[C]") \
  OP(SHR32,    "A B C      R[A] := R[B] shr R[C], logical within 32 bits") \
  OP(SHR64,    "A B C      R[A] := R[B] shr R[C], logical within 64 bits") \
  OP(WRAP,     "A B C      R[A] := R[B] wrapped to integer size C") \
  OP(ADDF,     "A B C      R[A] := R[B] + R[C] (float)") \
  OP(SUBF,     "A B C      R[A] := R[B] - R[C] (float)") \
  OP(MULF,     "A B C      R[A] := R[B] * R[C] (float)") \
  OP(DIVF,     "A B C      R[A] := R[B] / R[C] (float)") \
  OP(NEGF,     "A B        R[A] := -R[B] (float)") \
  OP(I2F,      "A B        R[A].F := R[B].I") \
  OP(TOSINGLE, "A B        R[A].F := R[B].F rounded to single precision") \
  OP(MATH,     "A B C      R[A] := math function C of R[B]") \
  OP(EQ,       "A B C      R[A] := R[B] = R[C] (int)") \
  OP(NE,       "A B C      R[A] := R[B] <> R[C] (int)") \
  OP(LT,       "A B C      R[A] := R[B] < R[C] (int)") \
  OP(LE,       "A B C      R[A] := R[B] <= R[C] (int)") \
  OP(EQF,      "A B C      R[A] := R[B] = R[C] (float)") \
  OP(NEF,      "A B C      R[A] := R[B] <> R[C] (float)") \
  OP(LTF,      "A B C      R[A] := R[B] < R[C] (float)") \
  OP(LEF,      "A B C      R[A] := R[B] <= R[C] (float)") \
  OP(CMPS,     "A B C      R[A] := compare(R[B], R[C]) as -1/0/1 (string)") \
  OP(EQS,      "A B C      R[A] := R[B] = R[C] (string)") \
  OP(JMP,      "A          pc := A") \
  OP(JT,       "A B        if R[A] then pc := B") \
  OP(JF,       "A B        if not R[A] then pc := B") \
  OP(JEQ,      "A B C      if R[A] = R[B] then pc := C") \
  OP(JNE,      "A B C      if R[A] <> R[B] then pc := C") \
  OP(JLT,      "A B C      if R[A] < R[B] then pc := C") \
  OP(JLE,      "A B C      if R[A] <= R[B] then pc := C") \
  OP(JGT,      "A B C      if R[A] > R[B] then pc := C") \
  OP(JGE,      "A B C      if R[A] >= R[B] then pc := C") \
  OP(JEQK,     "A B C      if R[A] = B then pc := C") \
  OP(JNEK,     "A B C      if R[A] <> B then pc := C") \
  OP(JLTK,     "A B C      if R[A] < B then pc := C") \
  OP(JLEK,     "A B C      if R[A] <= B then pc := C") \
  OP(JGTK,     "A B C      if R[A] > B then pc := C") \
  OP(JGEK,     "A B C      if R[A] >= B then pc := C") \
  OP(FORINC,   "A B C      if R[A] < R[B] then begin Inc(R[A]); pc := C end") \
  OP(FORINCK,  "A B C      if R[A] < B then begin Inc(R[A]); pc := C end") \
  OP(FORDEC,   "A B C      if R[A] > R[B] then begin Dec(R[A]); pc := C end") \
  OP(FORDECK,  "A B C      if R[A] > B then begin Dec(R[A]); pc := C end") \
  OP(CONCAT,   "A B C      R[A] := R[B] + R[C] (string)") \
  OP(APPENDP,  "A B        R[A].P^ := R[A].P^ + R[B], in place (string)") \
  OP(APPENDCP, "A B        R[A].P^ := R[A].P^ + Chr(R[B]), in place") \
  OP(C2S,      "A B        R[A] := string of the Char R[B]") \
  OP(SGET,     "A B C      R[A] := R[B][R[C]] (Char of a string, 1-based)") \
  OP(SSETP,    "A B C      R[A].P^[R[B]] := R[C] (Char of a string)") \
  OP(SLEN,     "A B        R[A] := Length(R[B]) (string)") \
  OP(ALEN,     "A B        R[A] := Length(R[B]) (array)") \
  OP(ACOPY,    "A B        R[A] := a copy of the array R[B] (value open array)") \
  OP(AGET,     "A B C      R[A] := R[B][R[C]] (array element)") \
  OP(AGETM,    "A B C      R[A] := R[B][R[C]] (managed element)") \
  OP(ASET,     "A B C      R[A][R[B]] := R[C]") \
  OP(ASETM,    "A B C      R[A][R[B]] := R[C] (managed element)") \
  OP(ELEMP,    "A B C      R[A].P := @(R[B].P^[R[C]])") \
  OP(ELEMPIN,  "A B C      as ELEMP, and pin the array into R[X] (see notes)") \
  OP(FGET,     "A B C      R[A] := R[B].field C") \
  OP(FGETM,    "A B C      R[A] := R[B].field C (managed)") \
  OP(FIELDP,   "A B C      R[A].P := @(R[B].P^.field C)") \
  OP(FIELDPIN, "A B C      as FIELDP, and pin the record into R[X]") \
  OP(UNPIN,    "A          unpin R[A], R[A] := nil") \
  OP(SETLEN,   "A B C      SetLength(R[A].P^, R[B]); C is the array type, -1 for a string") \
  OP(SETNEW,   "A          R[A] := []") \
  OP(SETINCL,  "A B C      include R[B] .. R[C] in the set R[A]") \
  OP(SETIN,    "A B C      R[A] := R[B] in R[C]") \
  OP(SETOP,    "A B C      R[A] := R[B] op R[C] (set; op in X: + - * = <> <= >=)") \
  OP(SETMODP,  "A B C      include (C=1) or exclude (C=0) R[B] in the set R[A].P^") \
  OP(TOVAR,    "A B C      R[A] := Variant of R[B] whose type class is C") \
  OP(FROMVAR,  "A B C      R[A] := R[B] converted to type class C") \
  OP(VOP,      "A B C      R[A] := R[B] op R[C] (variant; op in X)") \
  OP(VNEG,     "A B C      R[A] := -R[B] (C=0) or not R[B] (C=1) (variant)") \
  OP(CALL,     "A B        call routine B with its frame at R[A]") \
  OP(CALLV,    "A B        call the procedural value R[B] with its frame at R[A]") \
  OP(CALLH,    "A B C      call native routine B with C arguments at R[A+1..], result R[A]") \
  OP(PROCREF,  "A B        R[A] := procedural value of routine B") \
  OP(RET,      "-          return from the routine") \
  OP(SETPEND,  "A B        R[A] := B (pending action after a finally block)") \
  OP(ENDFIN,   "A          end of a finally block: re-raise or jump as R[A] says") \
  OP(ISCLASS,  "A B C      R[A] := R[B] is class C") \
  OP(ASCLASS,  "A B C      R[A] := R[B] as class C") \
  OP(CHKOBJ,   "A          run-time error when R[A] is nil or freed") \
  OP(HALT,     "-          end of the program")

enum TOpCode : uint16_t {
#define ZV_OP_ENUM(name, doc) op##name,
  ZV_OPCODES(ZV_OP_ENUM)
#undef ZV_OP_ENUM
  opCount
};

const char* OpName(TOpCode op);

// One instruction: 16 bytes, operands wide enough for every register, constant and target.
struct TInstr {
  TOpCode Op;
  uint16_t X;   // small extra operand (sub-operation of SETOP, VOP)
  int32_t A;
  int32_t B;
  int32_t C;
};

// Sub-operations of MATH.
enum TMathFn : int32_t { mfSin, mfCos, mfSqrt, mfAbs, mfInt, mfFrac, mfArcTan, mfExp, mfLn, mfTrunc, mfRound, mfAbsI };

} // namespace zvengine
