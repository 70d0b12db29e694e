{ The block interface for Object Pascal: the types that cross a call, the export
  signatures, the failure exception and the control word rules. Compiles with Free Pascal
  (Delphi mode) and with Delphi, for 32-bit Windows.

  The calling contract is Pascal's own `register` convention: arguments 1 to 3 in EAX, EDX
  and ECX, a fourth (CalculateEx's text table) on the stack, removed by the callee. Declare
  every export `register` (the default, but say it); never `stdcall`, which passes all
  arguments on the stack and reads garbage from where the host put nothing. A pin index
  arrives in AL: the upper 24 bits of EAX are garbage, so use `Index and $FF`. A pin count
  is returned in AL (a Byte result). EBX, ESI, EDI and EBP are preserved and the direction
  flag is clear, as the compiler keeps them.

  The x87 unit: the x87 stack is empty on entry and must be on return, and no export may
  load or change the control word: the host may run with exceptions unmasked (0x1332,
  invalid operation, zero divide and overflow), and your arithmetic runs under its word.
  Under that word a comparison or an operation on a NaN raises an invalid operation that
  stays pending until the next x87 instruction, and leaves its operands on the stack: test
  a value with BlockIsNumber before you compute with it or compare it. Set8087CW and
  SetExceptionMask load a word into the calling thread's x87 unit: inside an export they
  change the host's word; in a unit's initialization they change the word of the thread
  that loaded the library. Give it back at the end of the library's start-up block with
  BlockGiveBackControlWord (the template does).

  Values are 10-byte x87 extended numbers (Extended, 10 bytes on 32-bit Windows) in arrays
  the host owns; a text pin's content travels through the text table (see TBlockTexts). }
unit BlockAbi;

{$ifdef FPC}
{$mode delphi}
{$endif}

interface

const
  { Bytes of one value. }
  BlockValueSize = 10;
  { A pin name buffer of this size holds any name: a length byte and up to 255 characters. }
  BlockPinNameCapacity = 256;
  { The state slot in which a host that numbers its instances writes the instance number
    (1 to 50) before SimStart. Keep nothing of your own there. }
  BlockInstanceSlot = 100;
  { The structured exception a failing export raises (BlockFail raises it): its code, its
    number of parameters (the message's address, its length, the kind) and the kinds. }
  BlockFailureCode = $E0424C4B;
  BlockFailureParameters = 3;
  BlockFailureRange = 1; { a value outside its range, e.g. an instance number }
  BlockFailureWrite = 2; { a file the block keeps could not be written }
  { The control words hosts run with (a block loads none of them): 53-bit precision,
    64-bit precision, both with every exception masked; and 64-bit precision with invalid
    operation, zero divide and overflow unmasked. }
  BlockDoubleMaskedWord = $027F;
  BlockExtendedMaskedWord = $037F;
  BlockExtendedTrappingWord = $1332;

type
  { A value array: inputs, outputs or the state, slot i at byte 10 * i, passed as the
    address of slot 0 with no length. The host gives at least NumInputs, NumOutputs and
    the block's documented state slots (blockhost: 256). }
  TBlockValues = packed array[0..16383] of Extended;
  PBlockValues = ^TBlockValues;

  { A value's bits, to look at it without an x87 instruction. }
  TBlockValueBits = packed record
    Significand: UInt64;
    SignExponent: Word;
  end;
  PBlockValueBits = ^TBlockValueBits;

  { The text table CalculateEx gets: entry i for pin number i, one entry per pin number up
    to the larger pin count. Input pin i and output pin i share entry i, so a text input and
    a text output never have the same number. For a text input the entry points to its
    text, ending in #0 (nil: an empty text); for a text output to a host buffer of at least
    the pin's longest text and the #0 (blockhost gives 256 bytes), into which the block
    copies its text and one #0 and never more. Entries of numeric pins are not touched. }
  TBlockTexts = packed array[0..255] of PAnsiChar;
  PBlockTexts = ^TBlockTexts;

  { The buffer InputName and OutputName fill: a length byte and that many characters,
    exactly Length + 1 bytes (a ShortString assignment writes just those), nothing for an
    index that names no pin. }
  PBlockPinName = ^ShortString;

  { The exports' signatures, as a host calls them; give each export of a block this shape
    (the template checks it at compile time). }
  TBlockPinCount = function: Byte; register;
  TBlockPinNameFn = procedure(Index: LongWord; Name: PBlockPinName); register;
  TBlockRun = procedure(Inputs, Outputs, State: PBlockValues); register;
  TBlockCalculateEx = procedure(Inputs, Outputs, State: PBlockValues;
    Texts: PBlockTexts); register;
  TBlockConfigure = procedure(State: PBlockValues); register;

{ Whether slot `Slot` of `Values` holds a number an x87 instruction takes without an
  invalid operation: not a NaN, an infinity or an unnormal. Reads the bits only. }
function BlockIsNumber(const Values: TBlockValues; Slot: Integer): Boolean;

{ Leaves the export with the block failure: raises BlockFailureCode with the message (an
  8-bit text, copied to a buffer that lives until the next call) and the kind. What the
  call wrote before stays; the host names the message and goes on. }
procedure BlockFail(const Message: AnsiString; Kind: LongWord);

{ The control word the thread had when the library's start-up began (this unit's
  initialization records it; list BlockAbi first in the library's uses clause). }
function BlockHostControlWord: Word;

{ Loads that word again: call it last in the library's start-up block, after every unit's
  initialization, so that the host thread gets its word back. }
procedure BlockGiveBackControlWord;

implementation

{$if SizeOf(Extended) <> BlockValueSize}
{$error Extended is not the 10-byte x87 value here: build for 32-bit Windows}
{$ifend}
{$if SizeOf(TBlockValueBits) <> BlockValueSize}
{$error TBlockValueBits is not 10 bytes}
{$ifend}
{$if SizeOf(PAnsiChar) <> 4}
{$error a text table entry is not 32 bits: build for 32-bit Windows}
{$ifend}

type
  TExceptionParameters = array[0..BlockFailureParameters - 1] of LongWord;

procedure RaiseException(Code, Flags, Count: LongWord; Parameters: Pointer); stdcall;
  external 'kernel32.dll' name 'RaiseException';

const
  ExceptionNoncontinuable = 1;

var
  FailureText: array[0..255] of AnsiChar;
  StartWord: Word;

function BlockIsNumber(const Values: TBlockValues; Slot: Integer): Boolean;
var
  Bits: PBlockValueBits;
begin
  Bits := PBlockValueBits(@Values[Slot]);
  if (Bits^.SignExponent and $7FFF) = $7FFF then
    Result := False { NaN, infinity, pseudo-NaN }
  else if (Bits^.SignExponent and $7FFF) = 0 then
    Result := True { zero, denormal, pseudo-denormal }
  else
    Result := (Bits^.Significand shr 63) <> 0; { a normal exponent needs its integer bit }
end;

procedure BlockFail(const Message: AnsiString; Kind: LongWord);
var
  Length_, I: Integer;
  Parameters: TExceptionParameters;
begin
  Length_ := Length(Message);
  if Length_ > High(FailureText) then Length_ := High(FailureText);
  for I := 1 to Length_ do FailureText[I - 1] := Message[I];
  FailureText[Length_] := #0;
  Parameters[0] := LongWord(@FailureText[0]);
  Parameters[1] := LongWord(Length_);
  Parameters[2] := Kind;
  RaiseException(BlockFailureCode, ExceptionNoncontinuable, BlockFailureParameters,
    @Parameters[0]);
end;

function BlockHostControlWord: Word;
begin
  Result := StartWord;
end;

procedure BlockGiveBackControlWord;
begin
  Set8087CW(StartWord);
end;

initialization
  StartWord := Get8087CW;
end.
