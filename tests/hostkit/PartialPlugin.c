/* A bundle executable that exports only the first of the entry points, so that the shared
 * loader's refusal of an incomplete bundle can be seen. Nothing here is ever called. */
__attribute__((visibility("default"))) int QelPluginMakeNewObject(void) { return 0; }
