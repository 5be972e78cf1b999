#pragma once

class TfrmChrom;
class TPageSupervisor;

// Reports the window's page events to the supervisor, which in turn drives the window.
void SuperviseWindow(TfrmChrom &window, TPageSupervisor &supervisor);
