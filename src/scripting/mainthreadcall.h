#pragma once

// Operations of the binding that address widgets or the take model must run on the main thread.
// Python code may call them from any thread (a plug-in's own, for one): there they are handed
// to the main thread and the caller waits for the result with the interpreter lock released, so
// that the main thread can finish whatever Python it runs meanwhile. The wait is bounded: a main
// thread that does not get to the call in time (busy, or waiting for this very thread) makes it
// raise TimeoutError naming the operation, and the call is then dropped, never run late.

#include <pybind11/pybind11.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>

#include "threadhandover.h"

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace vesk::binding {

// How long a call from another thread waits for the main thread.
inline constexpr int kMainThreadWaitMs = 5000;

// Runs `work()` on the main thread and returns what it returns (or rethrows what it threw).
// `operation` names the call in the TimeoutError, e.g. "VeskApp.QtWidget.close". The caller
// holds the interpreter lock; `work` must not touch Python objects.
template <typename Work>
std::invoke_result_t<Work> callOnMainThread(const char *operation, Work work, int waitMs = kMainThreadWaitMs)
{
    using Result = std::invoke_result_t<Work>;
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread())
        return work();

    enum State { Waiting, Running, Abandoned };
    struct Call
    {
        std::atomic<int> state{Waiting};
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
        QSemaphore done;
    };
    auto call = std::make_shared<Call>();
    // Qt's event queue and semaphore hand the call over: see threadhandover.h.
    threadhandover::handOver(call.get());
    QMetaObject::invokeMethod(
        application,
        [call, work = std::move(work)]() mutable {
            threadhandover::takeOver(call.get());
            int expected = Waiting;
            if (!call->state.compare_exchange_strong(expected, Running))
                return;  // the caller gave up: never run late
            try {
                if constexpr (std::is_void_v<Result>) {
                    work();
                    call->value = true;
                } else {
                    call->value.emplace(work());
                }
            } catch (...) {
                call->error = std::current_exception();
            }
            threadhandover::handOver(call.get());
            call->done.release();
        },
        Qt::QueuedConnection);

    bool finished;
    {
        pybind11::gil_scoped_release release;
        finished = call->done.tryAcquire(1, waitMs);
    }
    if (!finished) {
        // Not waited for further even when it has begun: the work (closing the window, say)
        // may itself wait for this thread.
        int expected = Waiting;
        const bool neverRan = call->state.compare_exchange_strong(expected, Abandoned);
        finished = call->done.tryAcquire(1);
        if (!finished) {
            const std::string why = neverRan ? "which did not take it within " : "where it was still running after ";
            PyErr_SetString(PyExc_TimeoutError,
                            (std::string(operation) + " must run on the main thread, " + why
                             + std::to_string(waitMs / 1000) + " s; call it from the main thread (a hook, or a slot "
                             "connected to a cmd signal)")
                                .c_str());
            throw pybind11::error_already_set();
        }
    }
    threadhandover::takeOver(call.get());
    // The exception is taken out of the call, so that after the hand-over only this thread
    // touches it: otherwise the main thread's copy of the call, dropped with the queued event,
    // may release it last, ordered only by the C++ runtime's reference count, which
    // ThreadSanitizer cannot see.
    if (std::exception_ptr error = std::exchange(call->error, nullptr))
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<Result>)
        return std::move(*call->value);
}

} // namespace vesk::binding
