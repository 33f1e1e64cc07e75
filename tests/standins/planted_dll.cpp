// A DLL that someone could have put into the child's folder, for the test of the DLL search: it
// does nothing, and only whether it is loaded is looked at.

int KestrowPlantedDll() {
  return 1;
}
