{ A template block in Object Pascal. Inputs: "x", the text "$unit" and "/RST" (active low:
  below 2.5 it resets). Outputs: "y" (x, or 0 while reset), "cycles" (the working cycles
  since the last reset, kept in state slot 0) and the text "$label" ("<unit> #<cycles>").
  Its text table: entry 1 is "$unit"'s text, entry 2 "$label"'s buffer ("/RST", input 2,
  is numeric); entry 0 belongs to two numeric pins and is not touched. An x outside
  -1e6..1e6, or not a number, fails the cycle. Copy it, rename it, change the pins and the
  cycle; pascal_block.lpr exports the functions. }
unit PascalBlock;

{$ifdef FPC}
{$mode delphi}
{$endif}

interface

uses
  BlockAbi;

function NumInputs: Byte; register;
function NumOutputs: Byte; register;
procedure InputName(Index: LongWord; Name: PBlockPinName); register;
procedure OutputName(Index: LongWord; Name: PBlockPinName); register;
procedure SimStart(Inputs, Outputs, State: PBlockValues); register;
procedure SimStop(Inputs, Outputs, State: PBlockValues); register;
procedure CalculateEx(Inputs, Outputs, State: PBlockValues; Texts: PBlockTexts); register;

implementation

const
  InputX = 0;
  InputUnit = 1;
  InputReset = 2;
  OutputY = 0;
  OutputCycles = 1;
  OutputLabel = 2;
  StateCycles = 0;
  { The longest "$label": 20 characters of unit, ' #' and 10 digits. }
  UnitLongest = 20;

function NumInputs: Byte; register;
begin
  Result := 3;
end;

function NumOutputs: Byte; register;
begin
  Result := 3;
end;

procedure InputName(Index: LongWord; Name: PBlockPinName); register;
begin
  { Only AL carries the index. A ShortString assignment writes the length byte and the
    characters, no more. }
  case Index and $FF of
    InputX: Name^ := 'x';
    InputUnit: Name^ := '$unit';
    InputReset: Name^ := '/RST';
  end;
end;

procedure OutputName(Index: LongWord; Name: PBlockPinName); register;
begin
  case Index and $FF of
    OutputY: Name^ := 'y';
    OutputCycles: Name^ := 'cycles';
    OutputLabel: Name^ := '$label';
  end;
end;

procedure SimStart(Inputs, Outputs, State: PBlockValues); register;
begin
  State^[StateCycles] := 0;
end;

procedure SimStop(Inputs, Outputs, State: PBlockValues); register;
begin
end;

{ "<unit> #<cycles>" into the output's buffer: at most UnitLongest characters of the unit
  (nil is an empty text), never more than 32 characters and the #0. }
procedure WriteLabel(Buffer, UnitText: PAnsiChar; Cycles: LongWord);
var
  Length_, Count: Integer;
  Digits: array[0..9] of AnsiChar;
begin
  Length_ := 0;
  if UnitText <> nil then
    while (Length_ < UnitLongest) and (UnitText[Length_] <> #0) do
    begin
      Buffer[Length_] := UnitText[Length_];
      Inc(Length_);
    end;
  Buffer[Length_] := ' ';
  Buffer[Length_ + 1] := '#';
  Inc(Length_, 2);
  Count := 0;
  repeat
    Digits[Count] := AnsiChar(Ord('0') + Cycles mod 10);
    Cycles := Cycles div 10;
    Inc(Count);
  until (Cycles = 0) or (Count = 10);
  while Count > 0 do
  begin
    Dec(Count);
    Buffer[Length_] := Digits[Count];
    Inc(Length_);
  end;
  Buffer[Length_] := #0;
end;

procedure CalculateEx(Inputs, Outputs, State: PBlockValues; Texts: PBlockTexts); register;
var
  Cycles: Extended;
begin
  { "/RST" is active when low: below 2.5, and a NaN too (no x87 instruction touches a
    value BlockIsNumber has not passed, so none is left pending under 0x1332). }
  if not BlockIsNumber(Inputs^, InputReset) or (Inputs^[InputReset] < 2.5) then
  begin
    State^[StateCycles] := 0;
    Outputs^[OutputY] := 0;
    Outputs^[OutputCycles] := 0;
    WriteLabel(Texts^[OutputLabel], Texts^[InputUnit], 0);
    Exit;
  end;
  if not BlockIsNumber(Inputs^, InputX) or (Inputs^[InputX] < -1e6) or
    (Inputs^[InputX] > 1e6) then
    BlockFail('x is outside -1e6..1e6', BlockFailureRange);
  Cycles := State^[StateCycles];
  if Cycles < 4e9 then Cycles := Cycles + 1; { what the label's 10 digits hold }
  State^[StateCycles] := Cycles;
  Outputs^[OutputY] := Inputs^[InputX];
  Outputs^[OutputCycles] := Cycles;
  WriteLabel(Texts^[OutputLabel], Texts^[InputUnit], Trunc(Cycles));
end;

end.
