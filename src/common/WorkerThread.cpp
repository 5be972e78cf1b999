/*
 * Runs a procedure on a detached thread, which deletes the object at the end.
 */
#include "WorkerThread.h"

#include <pthread.h>

#include <thread>

TKxWorkerThread::TKxWorkerThread(bool createSuspended, Procedure proc) : Proc(std::move(proc))
{
    if (!createSuspended)
        Start();
}

void TKxWorkerThread::Start()
{
    std::thread([this] { Execute(); }).detach();
}

void TKxWorkerThread::Execute()
{
    // Linux allows 15 characters here, which this name fills exactly.
    pthread_setname_np(pthread_self(), "TKxWorkerThread");
    if (Proc)
        Proc();
    else if (DataProc)
        DataProc(Data);
    delete this;
}
