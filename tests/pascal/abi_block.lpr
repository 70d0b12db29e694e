{ A block written with the kit's Pascal unit alone that exports every shape of the
  interface (both cycle functions and Configure among them), each export assigned to the
  unit's type for it, so that blockhost check holds each one's stack bytes to the C
  header's. Its cycle writes the sizes and constants of the unit into its outputs, for the
  test to compare with block_abi.h, and fails through BlockFail while its input is high. }
library abi_block;

{$ifdef FPC}
{$mode delphi}
{$endif}

uses
  BlockAbi;

const
  Outputs = 12;

function NumInputs: Byte; register;
begin
  Result := 1;
end;

function NumOutputs: Byte; register;
begin
  Result := Outputs;
end;

procedure InputName(Index: LongWord; Name: PBlockPinName); register;
begin
  if (Index and $FF) = 0 then Name^ := 'fail';
end;

procedure OutputName(Index: LongWord; Name: PBlockPinName); register;
const
  Names: array[0..Outputs - 1] of ShortString = ('value_size', 'value_bits_size',
    'text_entry_size', 'name_capacity', 'failure_code', 'failure_parameters',
    'failure_range', 'failure_write', 'instance_slot', 'double_masked',
    'extended_masked', 'extended_trapping');
begin
  if (Index and $FF) < Outputs then Name^ := Names[Index and $FF];
end;

procedure SimStart(Inputs, Outputs, State: PBlockValues); register;
begin
end;

procedure SimStop(Inputs, Outputs, State: PBlockValues); register;
begin
end;

procedure Calculate(Inputs, Outputs, State: PBlockValues); register;
begin
  Outputs^[0] := SizeOf(Extended);
  Outputs^[1] := SizeOf(TBlockValueBits);
  Outputs^[2] := SizeOf(TBlockTexts) div Length(TBlockTexts(nil^));
  Outputs^[3] := BlockPinNameCapacity;
  Outputs^[4] := BlockFailureCode;
  Outputs^[5] := BlockFailureParameters;
  Outputs^[6] := BlockFailureRange;
  Outputs^[7] := BlockFailureWrite;
  Outputs^[8] := BlockInstanceSlot;
  Outputs^[9] := BlockDoubleMaskedWord;
  Outputs^[10] := BlockExtendedMaskedWord;
  Outputs^[11] := BlockExtendedTrappingWord;
  if BlockIsNumber(Inputs^, 0) and (Inputs^[0] >= 2.5) then
    BlockFail('the failure of the unit', BlockFailureWrite);
end;

procedure CalculateEx(Inputs, Outputs, State: PBlockValues; Texts: PBlockTexts); register;
begin
  Calculate(Inputs, Outputs, State);
end;

procedure Configure(State: PBlockValues); register;
begin
end;

const
  Counts: array[0..1] of TBlockPinCount = (NumInputs, NumOutputs);
  Names: array[0..1] of TBlockPinNameFn = (InputName, OutputName);
  Runs: array[0..2] of TBlockRun = (SimStart, SimStop, Calculate);
  Cycle: TBlockCalculateEx = CalculateEx;
  Settings: TBlockConfigure = Configure;

exports
  NumInputs index 1,
  NumOutputs index 2,
  InputName index 3,
  OutputName index 4,
  SimStart index 5,
  SimStop index 6,
  Calculate index 7,
  CalculateEx index 8,
  Configure index 9;

begin
  BlockGiveBackControlWord;
end.
