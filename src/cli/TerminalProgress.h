#pragma once
// "<what> n of m<unit>" on stderr while it is a terminal, at most five times a
// second; cleared before a message and when it goes.

#include <QElapsedTimer>

#include <cstdio>
#include <unistd.h>

namespace vetra {

class TerminalProgress
{
public:
    TerminalProgress(const char* what, int total, const char* unit = "")
        : mWhat(what), mUnit(unit), mTotal(total), mOn(isatty(STDERR_FILENO) == 1)
    {
        mTimer.start();
    }
    ~TerminalProgress() { clear(); }
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void step(int done)
    {
        if (!mOn || mTimer.elapsed() < 200)
            return;
        mTimer.restart();
        std::fprintf(stderr, "\r%s %d of %d%s", mWhat, done, mTotal, mUnit);
        std::fflush(stderr);
        mShown = true;
    }
    void clear()
    {
        if (mShown)
            std::fputs("\r\033[K", stderr);
        mShown = false;
    }

private:
    const char* mWhat;
    const char* mUnit;
    int mTotal;
    bool mOn;
    bool mShown = false;
    QElapsedTimer mTimer;
};

} // namespace vetra
