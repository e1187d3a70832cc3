// A program linked as the installer is, through the GTK shell, for the sanitizer build's two
// promises: a script context of JavaScriptCore comes and goes without any check of ours firing
// inside WebKit, and our own code keeps its checks.
//
//   kormal_sanitizer_probe script     runs a script in a fresh context, lets the context go and
//                                     prints "released"
//   kormal_sanitizer_probe own-fault  calls a member through an object of another type; the
//                                     build's vptr check must end the program before "survived"
#include <jsc/jsc.h>

#include <cstdio>
#include <memory>
#include <string_view>

namespace {

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};

// The release of a std::shared_ptr whose control block still has a weak reference takes
// libstdc++'s out-of-line path: this program holds its own instrumented copy of it, as the
// installer does.
void release_shared_with_weak_reference() {
  auto shared = std::make_shared<int>(1);
  const std::weak_ptr<int> weak = shared;
  shared.reset();
  if (!weak.expired()) std::puts("weak reference still alive");
}

int run_script() {
  release_shared_with_weak_reference();
  {
    // Releasing the context ends its virtual machine, which releases std::shared_ptrs of
    // JavaScriptCore's own.
    const std::unique_ptr<JSCContext, GObjectUnref> context(jsc_context_new());
    const std::unique_ptr<JSCValue, GObjectUnref> value(
        jsc_context_evaluate(context.get(), "[1, 2, 3].map(n => n * 2).join()", -1));
    const std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value.get()), &g_free);
    std::printf("%s\n", text.get());
  }
  std::puts("released");
  return 0;
}

struct Shape {
  virtual ~Shape() = default;
  virtual int sides() const { return 0; }
};

struct Colour {
  virtual ~Colour() = default;
  virtual int hue() const { return 1; }
};

int own_fault() {
  Colour colour;
  const auto* shape = reinterpret_cast<const Shape*>(&colour);  // NOLINT: the fault under test
  const int sides = shape->sides();
  std::printf("survived (%d)\n", sides);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc == 2 ? argv[1] : "";
  if (mode == "script") return run_script();
  if (mode == "own-fault") return own_fault();
  std::fprintf(stderr, "usage: %s script|own-fault\n", argv[0]);
  return 2;
}
