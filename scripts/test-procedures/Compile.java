// Compiles Java sources with the runtime's own compiler (no JDK tools needed):
//   java Compile.java OUTPUT_DIR SOURCE...
import javax.tools.JavaCompiler;
import javax.tools.ToolProvider;

public class Compile {
    public static void main(String[] args) {
        JavaCompiler javac = ToolProvider.getSystemJavaCompiler();
        if (javac == null) {
            System.err.println("no Java compiler in this runtime (module jdk.compiler)");
            System.exit(2);
        }
        String[] options = new String[args.length + 1];
        options[0] = "-d";
        System.arraycopy(args, 0, options, 1, args.length);
        System.exit(javac.run(null, null, null, options));
    }
}
