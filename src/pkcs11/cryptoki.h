#pragma once

// The Cryptoki types and prototypes, from the system's p11-kit headers.
#include <p11-kit/pkcs11.h>
