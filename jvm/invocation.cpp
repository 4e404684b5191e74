/*
 * Turns the raw words of a guest JNI call into JniVal arguments, and writes a JniVal result back
 * into the guest's return register, using the type letters that JniParamTypes takes from a method
 * signature. Three readers cover the three call forms: registers, a va_list and a jvalue array.
 * All three narrow integer words through NarrowByLetter. InvokeMethodId copies the method body
 * while holding the VM lock and calls it after releasing the lock, so the body may call back into
 * the locking FakeJvm methods. ThrowNewException builds the exception object and leaves it pending
 * on the calling thread.
 */
#include "jvm/invocation.h"

#include <cstring>

#include "guest/guest_args.h"
#include "guest/guest_memory.h"
#include "jvm/fake_jvm.h"

namespace {

JniVal FromWord(char letter, uint64_t word) {
  JniVal r;
  // Only the integer member is set; the letter decides how the word is truncated and extended.
  r.i = NarrowByLetter(letter, word);
  return r;
}

bool IsFloating(char letter) { return letter == 'F' || letter == 'D'; }

// Variadic calls promote float to double, so every floating argument is a
// double, in registers and in a va_list alike.
std::vector<JniVal> ReadArgs(GuestArgReader& reader, const std::vector<char>& types) {
  std::vector<JniVal> args;
  args.reserve(types.size());
  for (char t : types) {
    // The readers advance in signature order, so the types vector must match the call's parameters
    // one for one.
    args.push_back(IsFloating(t) ? JniVal::FromDouble(reader.NextDouble()) : FromWord(t, reader.NextInt()));
  }
  return args;
}

}  // namespace

// Example: "(I[Ljava/lang/String;J[[BZ)V" yields I, L, J, L, Z. A signature without '(' yields no
// letters.
std::vector<char> JniParamTypes(const std::string& signature) {
  std::vector<char> types;
  size_t pos = signature.find('(');
  if (pos == std::string::npos) return types;
  ++pos;
  const size_t n = signature.size();
  auto skipObject = [&](size_t from) {
    size_t semi = signature.find(';', from);
    // An object type with no closing ';' runs to the end of the signature and ends the scan.
    return semi == std::string::npos ? n : semi + 1;
  };
  while (pos < n && signature[pos] != ')') {
    char c = signature[pos];
    if (c == 'L') {
      types.push_back('L');
      pos = skipObject(pos);
    } else if (c == '[') {
      types.push_back('L');
      while (pos < n && signature[pos] == '[') ++pos;
      if (pos < n && signature[pos] == 'L') {
        pos = skipObject(pos);
      } else if (pos < n) {
        ++pos;
      }
    } else {
      types.push_back(c);
      ++pos;
    }
  }
  return types;
}

// Examples: 'B' with 0x1FF gives -1, 'C' with 0xFFFFFFFF gives 65535, and 'Z' with 0x100 gives 0
// because only the low byte is tested. J, L and any other letter keep the whole word.
int64_t NarrowByLetter(char letter, uint64_t word) {
  switch (letter) {
    case 'Z':
      return (word & 0xFF) != 0 ? 1 : 0;
    case 'B':
      return static_cast<int8_t>(word);
    case 'C':
      return static_cast<uint16_t>(word);
    case 'S':
      return static_cast<int16_t>(word);
    case 'I':
      return static_cast<int32_t>(word);
    default:
      return static_cast<int64_t>(word);
  }
}

std::vector<JniVal> ArgsFromRegisters(FakeJvm&, CpuContext& ctx, const std::vector<char>& types, int firstX) {
  GuestArgReader reader(ctx, firstX);
  return ReadArgs(reader, types);
}

std::vector<JniVal> ArgsFromVaList(FakeJvm&, CpuContext&, const std::vector<char>& types, uint64_t vaList) {
  // A null va_list gives no arguments, and typed bodies then read every parameter as zero.
  if (vaList == 0) return {};
  GuestArgReader reader(vaList);
  return ReadArgs(reader, types);
}

std::vector<JniVal> ArgsFromJvalues(FakeJvm&, const std::vector<char>& types, uint64_t jvalues) {
  std::vector<JniVal> args;
  args.reserve(types.size());
  for (size_t k = 0; k < types.size(); ++k) {
    uint64_t word = 0;
    // Each jvalue takes 8 bytes at index k. A null array reads every argument as word 0.
    if (jvalues != 0) word = guest::Load<uint64_t>(jvalues + 8 * k);
    if (types[k] == 'F') {
      // A float jvalue keeps its bits in the low 32 bits of the word.
      uint32_t bits = static_cast<uint32_t>(word);
      float f;
      std::memcpy(&f, &bits, 4);
      args.push_back(JniVal::FromFloat(f));
    } else if (types[k] == 'D') {
      double d;
      std::memcpy(&d, &word, 8);
      args.push_back(JniVal::FromDouble(d));
    } else {
      // A jvalue member narrower than the word leaves stale bytes above it.
      args.push_back(FromWord(types[k], word));
    }
  }
  return args;
}

void SetReturnFromJniVal(FakeJvm&, CpuContext& ctx, const JniVal& value, char letter) {
  switch (letter) {
    // A void method leaves the return registers as they were.
    case 'V':
      return;
    case 'Z':
      ctx.SetW(0, value.i != 0 ? 1 : 0);
      return;
    case 'B':
    case 'C':
    case 'S':
    case 'I':
      // Narrowed results are sign- or zero-extended into W0. For example, 'B' with 200 becomes
      // -56, so W0 holds 0xFFFFFFC8.
      ctx.SetW(0, static_cast<uint32_t>(NarrowByLetter(letter, static_cast<uint64_t>(value.i))));
      return;
    case 'F':
      ctx.SetS(0, value.f);
      return;
    case 'D':
      ctx.SetD(0, value.d);
      return;
    default:
      // J, L and any other letter put the whole 64-bit value in X0.
      ctx.SetX(0, static_cast<uint64_t>(value.i));
      return;
  }
}

void FakeJvm::InvokeMethodId(CpuContext& ctx, uint64_t receiver, uint64_t methodId, const std::vector<JniVal>& args,
                             char returnLetter) {
  JavaMethod body;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unknown id leaves body empty, so the call is skipped, but the return register is still
    // written from result.
    auto it = methodInfos_.find(methodId);
    if (it != methodInfos_.end()) body = it->second.body;
  }
  JniVal result;
  if (body) result = body(*this, receiver, args);
  SetReturnFromJniVal(*this, ctx, result, returnLetter);
}

void FakeJvm::ThrowNewException(const std::string& className, const std::string& message) {
  // The message is stored as the handle of a new String in the field "message". Any exception
  // already pending on this thread is replaced.
  uint64_t exception = NewObjectOfClass(className, std::any{});
  JniVal text;
  text.i = static_cast<int64_t>(NewStringUtf8(message));
  SetFieldValue(exception, "message", text);
  ThreadState().pendingException = exception;
}
