// The host adapter: the only code that touches the MEX API. It defines the
// plug-in's mexFunction, presents the call's arguments and output slot to the
// entry frame through the Host interface, and is the one place where the
// frame's exceptions become host errors.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "core/arguments.h"
#include "core/host.h"
#include "core/plugin.h"
#include "mex.h"

namespace corrkit {
namespace {

ArgumentClass ClassOf(const mxArray* array) {
  switch (mxGetClassID(array)) {
    case mxDOUBLE_CLASS: return ArgumentClass::kDouble;
    case mxSINGLE_CLASS: return ArgumentClass::kSingle;
    case mxINT8_CLASS: return ArgumentClass::kInt8;
    case mxUINT8_CLASS: return ArgumentClass::kUInt8;
    case mxINT16_CLASS: return ArgumentClass::kInt16;
    case mxUINT16_CLASS: return ArgumentClass::kUInt16;
    case mxINT32_CLASS: return ArgumentClass::kInt32;
    case mxUINT32_CLASS: return ArgumentClass::kUInt32;
    case mxINT64_CLASS: return ArgumentClass::kInt64;
    case mxUINT64_CLASS: return ArgumentClass::kUInt64;
    case mxLOGICAL_CLASS: return ArgumentClass::kLogical;
    default: return ArgumentClass::kOther;
  }
}

class MexHost final : public Host {
 public:
  MexHost(mxArray** outputs, int argument_count, const mxArray** arguments)
      : outputs_(outputs), argument_count_(argument_count), arguments_(arguments) {}

  int ArgumentCount() const override { return argument_count_; }

  ArgumentView Argument(int index) const override {
    const mxArray* array = arguments_[index];
    ArgumentView view;
    view.type = ClassOf(array);
    view.is_complex = mxIsComplex(array);
    view.is_sparse = mxIsSparse(array);
    view.rows = mxGetM(array);
    view.columns = mxGetN(array);
    view.elements = mxGetNumberOfElements(array);
    // Data is only asked of arrays the frame may read: for sparse and
    // complex arrays the real data is not laid out as a plain vector. For
    // a real array it is the array's own storage, not a copy, so the frame
    // can hand single samples and int32 time stamps to the engines in
    // place; the right-hand side arguments are const and never written.
    if (view.type != ArgumentClass::kOther && !view.is_complex && !view.is_sparse) {
      view.data = mxGetData(array);
    }
    return view;
  }

  void Print(const char* text) override { mexPrintf("%s", text); }

  void PrintInt(const char* format, std::int32_t value) override {
    mexPrintf(format, static_cast<int>(value));
  }

  double* CreateResult(std::size_t rows, std::size_t columns) override {
    outputs_[0] = mxCreateDoubleMatrix(rows, columns, mxREAL);
    return mxGetPr(outputs_[0]);
  }

  double NaN() const override { return mxGetNaN(); }

 private:
  mxArray** outputs_;
  int argument_count_;
  const mxArray** arguments_;
};

enum class Failure { kNone, kInvalidInput, kOutOfMemory };

// Octave puts the function's name in front of a MEX error message itself;
// MATLAB shows the text as given.
#ifdef HAVE_OCTAVE
constexpr bool kHostNamesTheFunction = true;
#else
constexpr bool kHostNamesTheFunction = false;
#endif

}  // namespace
}  // namespace corrkit

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  using corrkit::Failure;
  // Host errors do not return (they unwind or jump out of mexFunction), so
  // they are raised only here, after every object of the call is destroyed.
  Failure failure = Failure::kNone;
  char message[256] = {0};
  try {
    corrkit::MexHost host(plhs, nrhs, prhs);
    corrkit::kPluginEntry.run(host);
  } catch (const corrkit::InvalidArgumentError& error) {
    failure = Failure::kInvalidInput;
    std::snprintf(message, sizeof message, "%s",
                  corrkit::kHostNamesTheFunction ? error.detail() : error.what());
  } catch (const std::bad_alloc&) {
    failure = Failure::kOutOfMemory;
    if (corrkit::kHostNamesTheFunction) {
      std::snprintf(message, sizeof message, "out of memory");
    } else {
      std::snprintf(message, sizeof message, "%s: out of memory",
                    corrkit::kPluginEntry.function_name);
    }
  }
  if (failure == Failure::kNone) return;
  char identifier[96];
  std::snprintf(identifier, sizeof identifier, "%s:%s",
                corrkit::kPluginEntry.function_name,
                failure == Failure::kInvalidInput ? "invalidInput" : "outOfMemory");
  mexErrMsgIdAndTxt(identifier, "%s", message);
}
