#pragma once
// The bundled coil calculation class, for the two ways the server ships.
#include "server/IKeltCoil.h"

// The work of DllGetClassObject for CLASS_KeltCoil.
HRESULT GetKeltCoilClassObject(const CLSID& clsid, const IID& iid, void** object);

inline constexpr const char* KeltCoilDescription = "KeltCoil coil calculation server";
