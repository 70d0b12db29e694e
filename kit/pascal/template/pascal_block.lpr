{ The template block's library: its exports by their plain names with fixed ordinals, and
  its start-up, which gives the host thread its x87 control word back. }
library pascal_block;

{$ifdef FPC}
{$mode delphi}
{$endif}

uses
  BlockAbi, { first: its initialization records the host's control word }
  PascalBlock;

{ Each export has the interface's shape, or this does not compile. }
const
  Shapes: array[0..1] of TBlockPinCount = (NumInputs, NumOutputs);
  NameShapes: array[0..1] of TBlockPinNameFn = (InputName, OutputName);
  RunShapes: array[0..1] of TBlockRun = (SimStart, SimStop);
  CycleShape: TBlockCalculateEx = CalculateEx;

exports
  NumInputs index 1,
  NumOutputs index 2,
  InputName index 3,
  OutputName index 4,
  SimStart index 5,
  SimStop index 6,
  CalculateEx index 7;

begin
  { The run time and every unit have started; whatever they did to the thread's control
    word, the host gets its own back. }
  BlockGiveBackControlWord;
end.
