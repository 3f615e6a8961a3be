// One disassembler for tests, zvmrun and whoever reads the code.
#include "program.h"

namespace zvengine {

// Out-of-range codes give "?" rather than reading past the table.
const char* OpName(TOpCode op) {
  // Holds one name per ZV_OPCODES entry, in the macro's order, so indexing by op relies on the
  // enum listing the opcodes in that same order.
  static const char* const names[] = {
#define ZV_OP_NAME(name, doc) #name,
    ZV_OPCODES(ZV_OP_NAME)
#undef ZV_OP_NAME
  };
  return op < opCount ? names[op] : "?";
}

// Prints one header line per routine, then one line per instruction. Each instruction line shows
// its index padded to 4, its source row and column, the op name left-aligned in 9 columns, and A,
// B and C. X is added as " x<n>" only when it is nonzero. Pos must hold an entry for every
// instruction in Code.
QString Disassemble(const TProgram& prog) {
  QString out;
  for (auto& p : prog.Protos) {
    out += QStringLiteral("routine %1 %2 (registers %3, area %4)\n").arg(p->Index).arg(p->Name).arg(p->NumRegs).arg(p->MaxArea);
    for (size_t k = 0; k < p->Code.size(); ++k) {
      const TInstr& in = p->Code[k];
      out += QStringLiteral("  %1 [%2:%3] %4 %5 %6 %7%8\n")
                 .arg(k, 4)
                 .arg(TProto::PosRow(p->Pos[k]))
                 .arg(TProto::PosCol(p->Pos[k]))
                 .arg(QLatin1String(OpName(in.Op)), -9)
                 .arg(in.A)
                 .arg(in.B)
                 .arg(in.C)
                 .arg(in.X ? QStringLiteral(" x%1").arg(in.X) : QString());
    }
  }
  return out;
}

} // namespace zvengine
