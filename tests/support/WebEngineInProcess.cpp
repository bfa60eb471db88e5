#include <QCoreApplication>

// A binary that shows web pages itself needs the shared GL contexts before its
// application object exists; the others stay without a GL stack, as the
// program does.
namespace {
const bool kSharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();
} // namespace
