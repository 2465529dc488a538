#pragma once

class Application;

// Initializes the application and creates the program's five windows, the
// call register first: it is the main window.
void createWindowSet(Application& application);
