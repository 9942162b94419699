#include "engine/DownloaderThread.h"

// The update run. It sequences the manifest transfer, the parse, the self-update
// check, verification and the download phase; until those phases are joined here
// a run does nothing.
void TDownloaderThread::Execute()
{
}
