// CRC-16/CCITT: polynomial 0x1021, initial value 0xFFFF, no reflection, no final XOR.
#pragma once

#include "core/bytes.h"

uint16_t CRC_Block(bytes_t data);
// The CRC of what came before, carried on over more bytes: the CRC of a whole is that of its parts in turn.
uint16_t CRC_Continue(uint16_t crc, bytes_t data);
uint16_t CRC_Block_CaseInsensitive(bytes_t data);

// The check byte of a ZW move packet.
uint8_t CRC_SequenceChecksumByte(bytes_t data, uint32_t sequence);
