// The IPC component stand-in; see corvane.h.
