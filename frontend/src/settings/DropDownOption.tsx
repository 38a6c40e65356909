interface DropDownOptionProps<P> {
  optionTitle: string;
  selectionFunction: (value: P) => void;
  functionParameters: P;
}

/**
 * One choice of a `DropDown`. Its click also reaches the drop-down around it, which closes.
 */
export function DropDownOption<P>({
  optionTitle,
  selectionFunction,
  functionParameters,
}: DropDownOptionProps<P>) {
  return (
    <button
      type="button"
      className="dropDownOption dropDownUnselected"
      onClick={() => selectionFunction(functionParameters)}
    >
      <p className="dropDownText">{optionTitle}</p>
    </button>
  );
}
